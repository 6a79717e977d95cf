/*
 * Defines three namespace-scope hook objects that start with no function installed.
 */
#include "search/search_hooks.h"

namespace quorvane {

ServiceHook serviceHook;
ShareHook shareHook;
BoundHook boundHook;

}  // namespace quorvane
