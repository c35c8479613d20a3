// Sanitizer settings built into every program of a sanitizer build (tests, the programs
// they start, and colourlink itself), so that a plain ctest run or a hand run reports the
// same way. The settings themselves are in cmake/build_options.cmake; the *_OPTIONS
// environment variables still override any of these.
extern "C" {

const char* __asan_default_options() { return COLOURLINK_ASAN_OPTIONS; }

const char* __lsan_default_options() {
  return "suppressions=" COLOURLINK_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

const char* __ubsan_default_options() { return COLOURLINK_UBSAN_OPTIONS; }

// Mesa unloads its GL driver at exit, before the leak check runs: memory the driver still
// holds through its own globals then shows as leaked from "<unknown module>", with no name
// a suppression could match. Keeping every library loaded to the end (the build exports
// this definition, so it stands in for the C library's) leaves the driver's globals in
// place for the check, and names its frames in any report.
int dlclose(void*) { return 0; }

}  // extern "C"
