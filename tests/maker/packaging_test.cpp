// The maker's menu entry and AppStream metainfo pass the validators the distributions run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

int Quietly(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

}  // namespace

TEST(MakerPackaging, DesktopEntryAndMetainfoValidate) {
  const std::string packaging = std::string(VELLUMINE_SOURCE_DIR) + "/packaging/";
  EXPECT_EQ(Quietly("desktop-file-validate " + packaging + "vellumine-maker.desktop"), 0);
  EXPECT_EQ(Quietly("appstreamcli validate --no-net " + packaging + "org.vellumine.Maker.metainfo.xml"), 0);
  EXPECT_EQ(Quietly("xmllint --nonet --noout " + packaging + "vellumine-maker.svg"), 0);
  // The man page reads without a warning from groff.
  EXPECT_EQ(Quietly("test -z \"$(man --warnings -l -E UTF-8 " + packaging + "vellumine-maker.1 2>&1 >/dev/null)\""), 0);
}
