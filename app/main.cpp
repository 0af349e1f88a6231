// vellumine: the screensaver. The switches are those of a screensaver (/s, /t, /p ID, /c,
// /a); the long options are the project's own and are taken out before the switches are read.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/gallery.h"
#include "app/photo_show.h"
#include "app/render_to_files.h"
#include "app/settings.h"
#include "host/process_memory.h"

namespace {

// The latest time --render takes, in seconds: every step up to it is run.
constexpr double kLatestRenderTime = 3600.0;
// The largest back buffer of an off-screen device.
constexpr int kLargestRenderSide = 8192;

// The result does two jobs: it heads every message, and main later matches it against the gallery
// names, so a link called /usr/bin/vellumine-fire must come out as "vellumine-fire". A missing
// argv[0], or a path with no last component, falls back to the plain name.
std::string ProgramName(const char* argv0) {
  std::string name = std::filesystem::path(argv0 ? argv0 : "vellumine").filename().string();
  return name.empty() ? "vellumine" : name;
}

// The caller picks the stream: stdout when help was asked for, stderr after a mistake. The name is
// passed three times because each of the three usage forms starts with it.
void PrintUsage(FILE* out, const std::string& name) {
  std::fprintf(out,
               "usage: %s [/s | /t | /p WINDOW | /c | --root | --window-id WINDOW] [--fps]\n"
               "                [--document FILE | --scene FILE [--watch] | --gallery NAME] [--slide N]\n"
               "                [--volume N] [--mute on|off] [--stretch on|off]\n"
               "       %s --photos [DIR] [--photos-time S] [--photos-fit fill|fit] [--photos-motion on|off]\n"
               "                [--photos-overlay snow|fireflies|rain|leaves|none] [a mode, or --render ...]\n"
               "       %s --render PATTERN (--at T[,T...] | --each-slide) [--size WxH] [--stretch on|off]\n"
               "                [--local-time HH:MM:SS] [--fps] [--document FILE | --scene FILE] [--slide N]\n",
               name.c_str(), name.c_str(), name.c_str());
}

// A screensaver switch (/s, -p, /c:1234, ...): what --photos never takes for its folder.
bool IsSwitch(const std::string& arg) {
  // A lone "/" or "-" is too short to be a switch, so "--photos /" takes the root folder.
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  if (std::string("stpcaSTPCA").find(arg[1]) == std::string::npos) return false;
  // The letter must stand alone or be followed by a colon or a digit. That keeps absolute paths
  // usable as folders: "/p", "/p1234" and "/c:77" are switches, but "/pictures" is not, although p
  // is a switch letter. The cast keeps bytes above 127 from reaching isdigit as negative values.
  return arg.size() == 2 || arg[2] == ':' || std::isdigit(uint8_t(arg[2]));
}

// Returns the exit status for a wrong command line, so that main can report a problem and leave in
// one return statement.
int Usage(const std::string& name, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n", name.c_str(), problem.c_str());
  PrintUsage(stderr, name);
  return 2;
}

// The long text is a printf format: a literal percent sign in it must be doubled, and the four
// values at its end must stay in the order of %u, %g and %dx%d.
int Help(const std::string& name) {
  PrintUsage(stdout, name);
  std::printf(
      "\n"
      "Screensaver switches (- works for /, letters in either case):\n"
      "  /s              full screen on every monitor; a key, a click or moving the mouse ends it\n"
      "  /t              in a 600 x 400 test window; closing the window ends it\n"
      "  /p WINDOW       inside the X11 window WINDOW (a settings page's preview box); ends with it\n"
      "  /c              the settings dialogs (also with no switch at all)\n"
      "  /a              does nothing here (no screensaver password to change)\n"
      "\n"
      "XScreenSaver's options for its hacks:\n"
      "  --root            draw into the root window (XScreenSaver's window when\n"
      "                    XSCREENSAVER_WINDOW names one); SIGTERM or SIGINT ends it\n"
      "  --window-id WINDOW  draw into the X11 window WINDOW (decimal or 0x hex), following\n"
      "                    its size; ends with it, or on SIGTERM or SIGINT\n"
      "  With no switch and none of these, XSCREENSAVER_WINDOW names the window to draw into.\n"
      "\n"
      "Options:\n"
      "  --fps             show the frame rate, the CPU load and the cost of each render\n"
      "                    object class in a corner of every frame\n"
      "  --volume N        store the music volume, 0 to 100 (\"SoundVolume\"), then run\n"
      "  --mute on|off     store whether the music is muted (\"MuteSound\"), then run\n"
      "  --document FILE   play FILE (a document, or a player that carries one) instead of\n"
      "                    the document this program carries\n"
      "  --scene FILE      play the JSON scene FILE as vellumine-pack would build it\n"
      "  --watch           with --scene: show every save of the scene or of a file it names\n"
      "                    (a save that does not build shows its error until the next good one);\n"
      "                    in the test window Left/Right go to the previous/next slide, Space\n"
      "                    pauses, R restarts the slide; standard input takes the commands\n"
      "                    slide N, time T, pause, play and reload, one a line\n"
      "  --slide N         start the show at slide N (from 1), shown at once\n"
      "  --gallery NAME    play the installed gallery scene NAME (koi-pond, fire, ...); a link\n"
      "                    to the player named vellumine-NAME plays it too, vellumine-photos\n"
      "                    the photos\n"
      "  --photos [DIR]    show the pictures in DIR and the folders below it (hidden ones left\n"
      "                    out) in random order, none again until all have shown; DIR is by\n"
      "                    default XScreenSaver's imageDirectory, else the XDG pictures folder\n"
      "  --photos-time S   seconds each photo shows, 1 to %u (default 10)\n"
      "  --photos-fit fill|fit  cover the screen, cropping (default), or show the whole photo\n"
      "  --photos-motion on|off  pan and zoom slowly over each photo (default on)\n"
      "  --photos-overlay snow|fireflies|rain|leaves|none  a population over every photo\n"
      "                    (default none)\n"
      "  --render PATTERN  draw off-screen with a fixed clock of 1/30 s steps and write a PNG\n"
      "                    at each time of --at; in PATTERN %%t becomes the time (three\n"
      "                    decimals) and %%s the number of the slide shown\n"
      "  --at T[,T...]     the times in seconds, 0 to %g\n"
      "  --each-slide      with --render: one frame of each slide, at the middle of its show\n"
      "                    time (PATTERN needs %%s)\n"
      "  --size WxH        the size of the rendered frames (default 640x480, at most %dx%d)\n"
      "  --stretch on|off  stretch the picture to the frame or fit it with bars (\"StretchPicture\"):\n"
      "                    stored, then run; with --render for that render only\n"
      "  --local-time HH:MM:SS  the local time a clock shows at the first step of --render; it\n"
      "                    then runs with the fixed clock\n"
      "  -h, --help        this text\n"
      "  -V, --version     the version\n"
      "\n"
      "SIGTERM or SIGINT ends every mode. Exit status: 0 done, 1 failed (a document that does\n"
      "not load, a frame that cannot be written, no display), 2 a wrong command line.\n"
      "docs/player.md is the user's guide.\n",
      vellumine::kLongestPhotoTime, kLatestRenderTime, kLargestRenderSide, kLargestRenderSide);
  return 0;
}

}  // namespace

// Works in stages: options are collected, then their combinations are checked, then either the
// off-screen render runs and returns, or settings are stored and the screensaver application
// starts. The combination checks wait until the whole line is read, so options may come in any
// order.
int main(int argc, char** argv) {
  const std::string name = ProgramName(argc > 0 ? argv[0] : nullptr);
  // Help and version come before the screensaver switches, whatever else is given.
  for (int i = 1; i < argc; ++i) {
    // Each argument is looked at, even one that is the value of another option, so "--document -h"
    // prints the help.
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") return Help(name);
    if (arg == "-V" || arg == "--version") {
      std::printf("%s (Vellumine) %s\n", name.c_str(), VELLUMINE_VERSION);
      return 0;
    }
  }

  vellumine::KeepLargeBlocksApart();
  vellumine::RenderRequest render;
  // These flags remember that an option was given. The fields of the request alone could not tell
  // a default size from the same size typed by the user, and the checks after the loop need to
  // know.
  bool rendering = false, sized = false, timed = false, localTimed = false, root = false, statistics = false;
  bool watch = false, eachSlide = false;
  bool photos = false, photoOptionGiven = false;
  vellumine::PhotoOptions photoOptions;
  // -1 means not given. Zero can't serve for that, because "off" and volume 0 are values to be
  // stored.
  int stretch = -1, mute = -1, volume = -1;
  // Zero means not given, since valid slide numbers start at 1.
  long slide = 0;
  std::string document, scene, gallery;
  // Optional rather than a plain string, so that an empty --window-id still counts as given and
  // does not fall through to the other ways of choosing a window.
  std::optional<std::string> windowId;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Whatever lacks the double dash is kept in order for the screensaver's own command line,
    // including the separate window number of "/p 1234".
    if (arg.rfind("--", 0) != 0) {
      rest.push_back(arg);
      continue;
    }
    // The nested conditional yields the variable itself, not its value, so the single assignment
    // sets whichever of the four flags matched.
    if (arg == "--root" || arg == "--fps" || arg == "--watch" || arg == "--each-slide") {
      (arg == "--root" ? root : arg == "--fps" ? statistics : arg == "--watch" ? watch : eachSlide) = true;
      continue;
    }
    if (arg == "--photos") {
      photos = true;
      // The folder is optional: the next argument is it unless it is an option or a switch.
      if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0 && !IsSwitch(argv[i + 1])) {
        // Moving i on consumes the folder. After "--photos /s" nothing is consumed: the folder
        // stays at its default and /s is read on the next turn. A folder named like a switch can
        // be given as "./s".
        photoOptions.folder = argv[++i];
        // An empty argument is neither an option nor a switch, so it gets here as a folder and has
        // to be refused.
        if (photoOptions.folder.empty()) return Usage(name, "--photos: the folder's name is empty");
      }
      continue;
    }
    if (arg.rfind("--photos-", 0) == 0) {
      std::string error;
      vellumine::PhotoOptions probe;
      // A trial run with an empty value on a throwaway object tells the two failures apart: false
      // without a message means the name is unknown, while a message means the name is known and
      // only the value is bad. A misspelt option is thus reported as unknown even when it stands
      // last and has no value.
      if (!vellumine::ParsePhotoOption(arg, "", probe, error) && error.empty())
        return Usage(name, "unknown option " + arg);
      if (i + 1 >= argc) return Usage(name, arg + " needs a value");
      if (!vellumine::ParsePhotoOption(arg, argv[++i], photoOptions, error)) return Usage(name, error);
      // Only noted here, because --photos may still follow; the check after the loop refuses these
      // options without it.
      photoOptionGiven = true;
      continue;
    }
    // This list and the chain of branches below must agree. A name missing here is reported as
    // unknown, and a name listed here without a branch would swallow its value and do nothing.
    const bool takesValue = arg == "--document" || arg == "--render" || arg == "--at" || arg == "--size" ||
                            arg == "--stretch" || arg == "--local-time" || arg == "--window-id" ||
                            arg == "--volume" || arg == "--mute" || arg == "--scene" || arg == "--slide" ||
                            arg == "--gallery";
    if (!takesValue) return Usage(name, "unknown option " + arg);
    if (i + 1 >= argc) return Usage(name, arg + " needs a value");
    // The next argument is taken as it is, even if it starts with two dashes: "--render --at"
    // makes "--at" the pattern.
    const std::string value = argv[++i];
    if (arg == "--document") {
      // A repeated option replaces the earlier value. An empty string means no document in all the
      // checks below.
      document = value;
    } else if (arg == "--gallery") {
      gallery = value;
    } else if (arg == "--scene") {
      // An empty scene name stands for "no scene" later on, so without this check the option would
      // be ignored silently.
      if (value.empty()) return Usage(name, "--scene needs a file name");
      scene = value;
    } else if (arg == "--slide") {
      char* end = nullptr;
      errno = 0;
      slide = std::strtol(value.c_str(), &end, 10);
      // strtol itself accepts leading blanks and a sign, so the first character must be a digit:
      // "+5" and " 5" are refused. The end pointer catches "12x", and errno catches numbers too
      // large for a long.
      if (value.empty() || *end != '\0' || errno != 0 || slide < 1 || slide > 1000000 ||
          !std::isdigit(uint8_t(value[0])))
        return Usage(name, "--slide " + value + ": give a slide number from 1");
    } else if (arg == "--render") {
      if (value.empty()) return Usage(name, "--render needs a file name pattern");
      render.pattern = value;
      rendering = true;
    } else if (arg == "--at") {
      timed = true;
      std::stringstream list(value);
      std::string item;
      while (std::getline(list, item, ',')) {
        char* end = nullptr;
        errno = 0;
        double t = std::strtod(item.c_str(), &end);
        // The end pointer refuses "1s" and the empty item in "1,,2". strtod also reads "nan" and
        // "inf", which isfinite turns away.
        if (item.empty() || end == item.c_str() || *end != '\0' || !std::isfinite(t) || t < 0 ||
            t > kLatestRenderTime)
          return Usage(name, "--at " + item + ": a time is a number of seconds from 0 to " +
                                 std::to_string(int(kLatestRenderTime)));
        // Times are added, not replaced, so "--at 1 --at 2,3" asks for three frames.
        render.times.push_back(t);
      }
      // getline gives no empty item after a trailing comma, so "1,2," would pass the loop
      // unnoticed; the last character is tested for that reason.
      if (render.times.empty() || value.back() == ',') return Usage(name, "--at " + value + ": a list of times");
    } else if (arg == "--size") {
      int w = 0, h = 0;
      char extra = 0;
      // The final %c is there to catch leftovers: "640x480" fills two fields and passes,
      // "640x480px" fills three and fails.
      if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w <= 0 || h <= 0)
        return Usage(name, "--size " + value + ": give WIDTHxHEIGHT in pixels, for example 1920x1080");
      if (w > kLargestRenderSide || h > kLargestRenderSide)
        return Usage(name, "--size " + value + ": the largest size is " + std::to_string(kLargestRenderSide) + "x" +
                               std::to_string(kLargestRenderSide));
      render.width = w;
      render.height = h;
      sized = true;
    } else if (arg == "--stretch" || arg == "--mute") {
      if (value != "on" && value != "off") return Usage(name, arg + " " + value + ": on or off");
      (arg == "--stretch" ? stretch : mute) = value == "on" ? 1 : 0;
    } else if (arg == "--volume") {
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || n < 0 || n > 100 || !std::isdigit(uint8_t(value[0])))
        return Usage(name, "--volume " + value + ": give a number from 0 to 100");
      volume = int(n);
    } else if (arg == "--window-id") {
      windowId = value;
    } else if (arg == "--local-time") {
      int h = -1, m = -1, sec = -1;
      char extra = 0;
      // Each number takes at most two characters, so "10:08:305" leaves a 5 for the %c, which
      // makes four fields and an error. Single digits such as "9:5:0" are accepted.
      if (std::sscanf(value.c_str(), "%2d:%2d:%2d%c", &h, &m, &sec, &extra) != 3 || h < 0 || h > 23 || m < 0 ||
          m > 59 || sec < 0 || sec > 59)
        return Usage(name, "--local-time " + value + ": give HH:MM:SS, for example 10:08:30");
      // Kept as seconds since midnight: 10:08:30 gives 36000 + 480 + 30 = 36510.
      render.localTime = h * 3600 + m * 60 + sec;
      localTimed = true;
    }
  }
  if (root && windowId) return Usage(name, "--root and --window-id name two windows: give one");
  if (!gallery.empty()) {
    if (!document.empty() || !scene.empty() || photos)
      return Usage(name, "--gallery names the show: leave out " +
                             std::string(photos ? "--photos" : document.empty() ? "--scene" : "--document"));
    // From here on a gallery scene is handled like a file given with --document, in a window as
    // well as off-screen.
    document = vellumine::GalleryDocument(gallery);
    if (document.empty()) {
      std::string names;
      // The separator goes before each name but the first, giving "a, b, c".
      for (const std::string& known : vellumine::GalleryNames()) names += (names.empty() ? "" : ", ") + known;
      return Usage(name, "--gallery " + gallery + ": no such scene in the gallery" +
                             (names.empty() ? std::string(" (none is installed)") : " (it has " + names + ")"));
    }
  } else if (document.empty() && scene.empty() && !photos) {
    // Started by a gallery hack's name, which links to the player: that scene, or the photos.
    if (const std::string own = vellumine::GalleryOfProgram(name); !own.empty())
      document = vellumine::GalleryDocument(own);
    else if (name == "vellumine-photos")
      photos = true;
  }
  if (!document.empty() && !scene.empty()) return Usage(name, "--document and --scene name two shows: give one");
  if (watch && scene.empty()) return Usage(name, "--watch follows the saves of a scene: give --scene FILE");
  if (eachSlide && !rendering) return Usage(name, "--each-slide goes with --render");
  // The flag may also come from the program's name, so these rules hold for a start as
  // vellumine-photos too.
  if (photos) {
    if (!document.empty() || !scene.empty())
      return Usage(name, "--photos shows a folder: leave out " + std::string(document.empty() ? "--scene" : "--document"));
    if (watch || slide || eachSlide)
      return Usage(name, std::string(watch ? "--watch" : slide ? "--slide" : "--each-slide") +
                             " goes with a scene, not with --photos");
  } else if (photoOptionGiven) {
    return Usage(name, "--photos-time, --photos-fit, --photos-motion and --photos-overlay go with --photos");
  }
  // This whole branch returns, so nothing below it, the storing of settings included, happens for
  // a render.
  if (rendering) {
    if (watch) return Usage(name, "--watch follows saves in a window; --render writes its frames once");
    if (eachSlide && timed) return Usage(name, "--each-slide picks its own times: leave out --at");
    if (eachSlide && slide) return Usage(name, "--each-slide draws every slide: leave out --slide");
    // Without the slide number in the name, the frames of all slides would go to one and the same
    // file.
    if (eachSlide && render.pattern.find("%s") == std::string::npos)
      return Usage(name, "--render " + render.pattern + ": --each-slide needs %s in the pattern");
    if (!timed && !eachSlide) return Usage(name, "--render needs --at (or --each-slide)");
    if (!rest.empty()) return Usage(name, "--render takes no screensaver switch (" + rest.front() + ")");
    if (root || windowId) return Usage(name, "--render draws off-screen, into no window (" +
                                                 std::string(root ? "--root" : "--window-id") + ")");
    if (render.pattern.find("%t") == std::string::npos && render.times.size() > 1)
      return Usage(name, "--render " + render.pattern + ": several times need %t in the pattern");
    // A bare file name has an empty parent path, which stands for the current directory. The
    // folder is tested as written: a %t or %s inside the folder part is not replaced first.
    std::filesystem::path folder = std::filesystem::path(render.pattern).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code code;
    // The overload with an error code returns false instead of throwing when the path can't be
    // examined. This and the next test come before the drawing because a render up to 3600 s takes
    // 108000 steps of 1/30 s, a long wait for a failure at the end.
    if (!std::filesystem::is_directory(folder, code)) {
      std::fprintf(stderr, "%s: --render %s: the folder %s does not exist\n", name.c_str(), render.pattern.c_str(),
                   folder.c_str());
      // Status 1 rather than 2: the command line is well formed, but the work can't be done.
      return 1;
    }
    if (::access(folder.c_str(), W_OK) != 0) {
      std::fprintf(stderr, "%s: --render %s: cannot write into %s: %s\n", name.c_str(), render.pattern.c_str(),
                   folder.c_str(), std::strerror(errno));
      return 1;
    }
    // A render writes no settings: --stretch is for it alone (and it plays no music).
    if (stretch >= 0) OverrideStretchSetting(uint32_t(stretch));
    render.document = document;
    render.scene = scene;
    render.eachSlide = eachSlide;
    // Users count slides from 1, the show from 0, so "--slide 3" becomes 2. Both "--slide 1" and
    // no option give 0, which is why the next field records whether the option was given.
    render.startSlide = slide > 0 ? size_t(slide - 1) : 0;
    render.startSlideGiven = slide > 0;
    render.statistics = statistics;
    if (photos) render.photos = photoOptions;
    // Progress is shown only when stderr is a terminal, which keeps it out of redirected logs.
    render.showProgress = ::isatty(STDERR_FILENO) != 0;
    return vellumine::RenderToFiles(render);
  }
  if (timed || sized || localTimed) return Usage(name, "--at, --size and --local-time go with --render");
  // A window option and a switch would each choose where to draw, so they exclude each other.
  if ((root || windowId) && !rest.empty())
    return Usage(name, std::string(root ? "--root" : "--window-id") + " takes no screensaver switch (" + rest.front() +
                           ")");

  // XScreenSaver's settings program passes its values this way: they are stored as the
  // dialogs store them, so both show the same, and the run reads them as usual.
  if (volume >= 0) StoreSettingIfDifferent(kSoundVolumeValue, uint32_t(volume), kDefaultSoundVolume);
  if (mute >= 0) StoreSettingIfDifferent(kMuteSoundValue, uint32_t(mute), kDefaultMuteSound);
  if (stretch >= 0) StoreSettingIfDifferent(kStretchPictureValue, uint32_t(stretch), kDefaultStretchPicture);

  // XScreenSaver runs its hacks with --root or --window-id, and names its own window in
  // XSCREENSAVER_WINDOW, which is the root a hack draws into.
  std::optional<vellumine::HackWindow> hack;
  const char* xscreensaverWindow = std::getenv("XSCREENSAVER_WINDOW");
  // A variable that is set but empty counts as not set.
  const bool saverWindow = xscreensaverWindow && *xscreensaverWindow;
  if (windowId) {
    // An explicit window comes first, then --root, then the environment alone. The first field
    // says where the window came from; the last is true only when the real root window is meant
    // and there is no id to give.
    hack = vellumine::HackWindow{"--window-id", *windowId, false};
  } else if (root) {
    hack = saverWindow ? vellumine::HackWindow{"--root (XSCREENSAVER_WINDOW)", xscreensaverWindow, false}
                       : vellumine::HackWindow{"--root", "", true};
  } else if (rest.empty() && saverWindow) {
    // Only without any switch: "/s" or "/t" still gets its own window even if the variable is set.
    hack = vellumine::HackWindow{"XSCREENSAVER_WINDOW", xscreensaverWindow, false};
  }

  // The switches are read from one command line, the executable's name first.
  std::string line = argv[0];
  // Quotes keep a path with blanks together as the first word; otherwise its second half would
  // look like an argument.
  if (line.find_first_of(" \t") != std::string::npos) line = "\"" + line + "\"";
  // The switches are joined with single blanks and no quotes, so "/p" and "1234" become "/p 1234"
  // again.
  for (const std::string& arg : rest) line += " " + arg;
  vellumine::CMoireScreensaver app;
  app.documentPath = document;
  app.scenePath = scene;
  app.watchScene = watch;
  // Assigned only for a photo show; otherwise the application keeps its own default here.
  if (photos) app.photoOptions = photoOptions;
  app.startSlide = slide > 0 ? size_t(slide - 1) : 0;
  app.hackWindow = hack;
  app.ShowStatistics(statistics);
  // Comes after the fields above are filled in, so that Initialize and Execute start with the
  // complete choice of show and window.
  app.Initialize(vellumine::FromUtf8(line));
  // What Execute returns becomes the exit status of the process.
  return app.Execute();
}
