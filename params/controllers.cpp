// The controllers are templates over the parameter and item types; this unit only makes sure
// that params/controllers.h compiles on its own, included first.
#include "params/controllers.h"
