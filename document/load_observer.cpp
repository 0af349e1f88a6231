#include "document/load_observer.h"

namespace vellumine {

thread_local LoadObserver* CurrentLoadObserver = nullptr;

}  // namespace vellumine
