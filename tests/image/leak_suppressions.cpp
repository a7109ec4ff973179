// The HEVC encoder that libheif loads for the HEIC test keeps one allocation until the process
// ends; it is the encoder's, not ours. So does fontconfig, which Qt's font database opens. GLib,
// under Qt's event dispatcher, keeps a few blocks of a thread's main context that the leak checker,
// on a busy machine, may find unreferenced once the thread has ended; its own code holds them, and
// its stacks end inside it (it has no frame pointers).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx265.so\nleak:libfontconfig.so\nleak:libglib-2.0.so\n";
}
