#include "search/search_hooks.h"

namespace quorvane {

ServiceHook serviceHook;
ShareHook shareHook;

}  // namespace quorvane
