// Qt, fontconfig and glib keep caches for the life of the process;
// LeakSanitizer would report them at exit. Only those are suppressed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libQt6Core.so\n"
           "leak:libQt6Widgets.so\n"
           "leak:libglib-2.0.so\n";
}
