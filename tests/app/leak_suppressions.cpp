// GTK's start-up keeps caches for the life of the process (fontconfig's font lists, the
// D-Bus connection); they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
