// BMP, TGA and GIF read by our own code: the texels must be those SDL_image gives.
#include <gtest/gtest.h>

#include "platform/d3dx9/picture_straight.h"
