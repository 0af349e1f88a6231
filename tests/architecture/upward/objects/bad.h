#pragma once
#include "layers/light_2d.h"
#include "document/item.h"
