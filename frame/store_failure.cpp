// What a window tells the operator when the stores refused a write.
#include "frame/store_failure.h"

#include "platform/store/store.h"

namespace frame {

model::Text StoreFailureText(const model::Text& what) {
  const model::Text why = store::lastError();
  return why.empty() ? what : what + model::Text::fromUtf8("\n") + why;
}

}  // namespace frame
