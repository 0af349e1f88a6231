#include "objects/picture_placement.h"

// Constant-initialised, so it holds the template before any static constructor runs.
constinit PicturePlacementRecord PicturePlacement;
