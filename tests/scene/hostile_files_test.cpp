// Files a document names by path are outside input: a FIFO, a directory or a device named as
// a picture, a mesh, an effect, a music file or a resource module never stalls the load.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "slideshow/audio_file.h"
#include "app/music.h"
#include "document/doc_res_manager.h"
#include "document/resource_table.h"
#include "objects/geometry.h"
#include "platform/d3d9/recording_device.h"

using namespace vellumine;
namespace fs = std::filesystem;

namespace {

// Runs body in a child process, so that a load that blocks or reads without end can be
// stopped. The child's exit status, or -1 when it had not ended after `seconds`.
int InChild(const std::function<int()>& body, double seconds) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

enum Outcome { kDrawsNothing = 0, kDrawsSomething = 2 };

// A load that blocks on its file never ends; a finished one, however slow a loaded machine
// makes it, ends well within this.
constexpr double kHang = 120;

// Everything that opens a file named by the document, each named path: the load finishes
// and yields nothing to draw.
int LoadNaming(const std::string& path, const std::u16string& module) {
  RecordingDevice* device = CreateRecordingDevice();
  CurrentDevice = device;
  bool nothing = true;
  {
    DS_DocResManager manager;
    std::u16string name = FromUtf8(path);
    ModuleFileBlob named;
    named.name = name;  // a name without bytes: the file at that path
    manager.storedImages.push_back({{name, 1}, {named}});
    manager.storedFiles.push_back({{name, 2}, {named}});
    manager.storedFiles.push_back({{name, 3}, {named}});
    manager.LoadStoredTables(3);
    ImageEntry& picture = manager.images[FileKey{name, 1}];
    nothing = nothing && (picture.frames.empty() || !picture.frames[0]);
    nothing = nothing && manager.GetMesh(DS_MeshFile(name, 2), 32).Empty();
    nothing = nothing && !manager.GetEffect(DS_HLSLEffectFile(name, 3));
    if (!module.empty()) {
      ImageEntry& fromModule = manager.GetImage(DS_ImageFileLink(module, 4));
      nothing = nothing && (fromModule.frames.empty() || !fromModule.frames[0]);
    }

    CreateMusicGraph([] {});
    for (bool withBytes : {false, true}) {
      DS_AudioFile music;
      music.file.name = name;
      if (withBytes) music.file.data = {1, 2, 3, 4};
      PrepareMusicFile(music);
      PlayMusicFile(ToUtf8(music.file.name));
    }
    EndMusicRun();
  }
  CurrentDevice = nullptr;
  device->Release();
  return nothing ? kDrawsNothing : kDrawsSomething;
}

TEST(HostileFiles, AFifoADirectoryAndADeviceNeverStallTheLoad) {
  fs::path dir = fs::temp_directory_path() / ("vellumine-hostile-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A module is looked for next to the executable: a FIFO of that name waits there.
  std::string moduleName = "vellumine-hostile-" + std::to_string(getpid()) + ".dll";
  fs::path moduleFifo = fs::path(ExecutableDirectory()) / moduleName;
  ASSERT_EQ(mkfifo(moduleFifo.c_str(), 0600), 0);
  for (const fs::path& path : {dir / "fifo", dir / "folder", fs::path("/dev/zero")}) {
    int outcome = InChild([&] { return LoadNaming(path.string(), u""); }, kHang);
    EXPECT_EQ(outcome, kDrawsNothing) << path << (outcome == -1 ? ": the load never finished" : "");
  }
  int outcome = InChild([&] { return LoadNaming((dir / "absent.bmp").string(), FromUtf8(moduleName)); }, kHang);
  EXPECT_EQ(outcome, kDrawsNothing) << moduleFifo << (outcome == -1 ? ": the load never finished" : "");
  fs::remove(moduleFifo);
  fs::remove_all(dir);
}

}  // namespace
