/*
 * Sets up storage for the test sprite and registers its class.
 */
#include "tests/objects/test_sprite.h"

#include "document/layout_json.h"

namespace vellumine::test {
DS_DEFINE_STORED_CLASS(TestSprite)
DS_REGISTER_CLASS(TestSprite);
}  // namespace vellumine::test
