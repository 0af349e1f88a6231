# The gallery: scenes of the demo installed as screensavers of their own. Each entry is
# NAME|LABEL|SLIDES|DESCRIPTION: the screensaver is "vellumine-NAME" and its document
# share/vellumine/gallery/NAME.vsd, LABEL is what the screensaver lists show after
# "Vellumine: ", SLIDES the demo's slides it plays (from 1, in order), DESCRIPTION one line.
set(VELLUMINE_GALLERY
  "alpine-lake|Alpine lake|1,11|Dawn over a mountain lake: mist drifts, the water ripples and glitters, a clock keeps the time"
  "summer-hills|Summer hills|2|Rolling summer hills with butterflies, flowers and grass in the wind and swallows overhead"
  "storm|Storm|3|Rain sweeping over dark hills, with lightning, sparks and leaves torn from the trees"
  "koi-pond|Koi pond|4,7,12|Koi gliding through a pond, rain rings spreading on its water, the view from beneath it"
  "sunset-sea|Sunset sea|5|Rays of the evening sun over a calm sea, a sailboat on the horizon"
  "northern-lights|Northern lights|6|The northern lights rippling over a snowy night, with drifting lights"
  "fire|Fire|8|Flames rising over the hills through a shimmering heat haze"
  "matrix-code|Matrix code|10|Columns of green glyphs raining down through the dark"
  "glass-ball|Glass ball|9|A summer valley held in a glass ball on its stand"
)
