/*
 * Builds the JSON text of a scene with one slide per picture. PicturesOf flattens files and
 * folders into one list and throws at the first path it cannot use, and ParseSceneStyle turns a
 * name into a style. StartingScene takes such a list and a style, fills a JSON tree slide by slide
 * and serializes it. It neither opens the pictures nor writes the scene file; the paths only shape
 * the text.
 */
#include "authoring/new_scene.h"

#include <algorithm>
#include <stdexcept>

#include "authoring/scene_import.h"
#include "document/json.h"
#include "slideshow/slide_show.h"

namespace fs = std::filesystem;

namespace vellumine::authoring {

std::vector<fs::path> PicturesOf(const std::vector<fs::path>& given) {
  std::vector<fs::path> pictures;
  for (const fs::path& path : given) {
    std::error_code code;
    // With the error code overload a missing path is simply "not a directory" and falls through to
    // the last branch, whose message names it.
    if (fs::is_directory(path, code)) {
      std::vector<fs::path> inside;
      for (const auto& entry : fs::directory_iterator(path, code)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(code) && IsPictureName(entry.path()) && !name.empty() && name[0] != '.')
          inside.push_back(entry.path());
      }
      if (code) throw std::runtime_error("cannot list the folder " + path.string() + ": " + code.message());
      if (inside.empty()) throw std::runtime_error("the folder " + path.string() + " holds no picture files");
      // Directory iteration has no specified order, so each folder is sorted by itself. The order
      // of the given paths stays: b.jpg followed by a folder holding c.jpg and a.jpg gives b, a,
      // c. A picture named twice gets two entries.
      std::sort(inside.begin(), inside.end());
      pictures.insert(pictures.end(), inside.begin(), inside.end());
    } else if (fs::is_regular_file(path, code)) {
      if (!IsPictureName(path))
        throw std::runtime_error(path.string() + " is not a picture file (.jpg, .png, .bmp, .tga, .gif, .dds, .tif, .webp)");
      pictures.push_back(path);
    } else {
      throw std::runtime_error("cannot read " + path.string() + ": no such file or folder");
    }
  }
  return pictures;
}

SceneStyle ParseSceneStyle(const std::string& name) {
  if (name == "plain") return SceneStyle::Plain;
  if (name == "photos") return SceneStyle::Photos;
  throw std::invalid_argument("--style " + name + ": plain or photos");
}

namespace {

// A photo show's slide: two seconds of crossfade, eight in full view, never black.
constexpr unsigned kPhotoCrossfade = 2;
constexpr unsigned kPhotoShow = 8;

json::Value Number(unsigned value) { return json::Value::MakeNumber(std::to_string(value)); }

}  // namespace

std::string StartingScene(const std::vector<fs::path>& pictures, const fs::path& sceneFile, SceneStyle style) {
  std::error_code code;
  fs::path folder = fs::absolute(sceneFile, code).parent_path();
  // A default-constructed slide supplies the plain style's times, so they follow the class's
  // defaults.
  const DS_SlideContainer fresh;
  json::Value slides = json::Value::MakeArray();
  for (const fs::path& picture : pictures) {
    fs::path full = fs::absolute(picture, code).lexically_normal();
    // Worked out from the path text alone: /a/pics/x.jpg for a scene in /a/show becomes
    // ../pics/x.jpg. An empty result means no relative form exists, and the absolute path is
    // written instead.
    fs::path relative = full.lexically_relative(folder);
    if (relative.empty()) relative = full;
    json::Value slide = json::Value::MakeObject();
    json::Value path = json::Value::MakeString(FromUtf8(relative.generic_string()));
    // The stem drops the extension, so beach.jpg and beach.png both give a slide named "beach".
    slide.object.push_back({"name", json::Value::MakeString(FromUtf8(picture.stem().string()))});
    if (style == SceneStyle::Photos) {
      // The pan and zoom keep the layer's defaults: a gentle zoom about points at random.
      slide.object.push_back({"transition", json::Value::MakeString(u"crossfade")});
      slide.object.push_back({"fit", json::Value::MakeString(u"fill")});
      json::Value light = json::Value::MakeObject();
      light.object.push_back({"class", json::Value::MakeString(u"VL_PanZoomLight")});
      light.object.push_back({"picture", std::move(path)});
      slide.object.push_back({"light", std::move(light)});
      slide.object.push_back({"fadeInTime", Number(kPhotoCrossfade)});
      slide.object.push_back({"showTime", Number(kPhotoShow)});
      // No fade-out of its own: the next slide's crossfade takes this one off the screen.
      slide.object.push_back({"fadeOutTime", Number(0)});
    } else {
      slide.object.push_back({"picture", std::move(path)});
      slide.object.push_back({"fadeInTime", Number(fresh.fadeInTime.value)});
      slide.object.push_back({"showTime", Number(fresh.showTime.value)});
      slide.object.push_back({"fadeOutTime", Number(fresh.fadeOutTime.value)});
    }
    slides.array.push_back(std::move(slide));
  }
  json::Value scene = json::Value::MakeObject();
  scene.object.push_back({"slides", std::move(slides)});
  return json::Write(scene);
}

}  // namespace vellumine::authoring
