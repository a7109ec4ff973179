// The HEVC encoder that libheif loads for the HEIC test keeps one allocation until the process
// ends; it is the encoder's, not ours. So does fontconfig, which Qt's font database opens when an
// SVG with text is drawn.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\nleak:libfontconfig.so\n"; }
