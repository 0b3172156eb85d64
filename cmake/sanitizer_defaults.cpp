// Sanitizer options every sanitized program of the build starts with; ASAN_OPTIONS adds to them.
//
// The sanitizer runtime of GCC 12 sizes each dynamic TLS block (the TLS of a
// library loaded with dlopen) it sees come out of __tls_get_addr by a guess:
// a block starting 16 bytes into a page is taken for an old glibc's mmap'd
// block with a header in front. Ours come from malloc, so that "header" is the
// allocator's own chunk header, and LeakSanitizer's exit scan then walks a
// range made of it and dies ("Tracer caught signal 11"). Mesa's llvmpipe loads
// LLVM, whose TLS block is taken on the GL thread; whether that block lands on
// such an address hangs on every allocation before it (about one history in
// 256), so an unrelated change or a busy machine turns a drawn test into one
// that aborts at exit.
//
// Without watching __tls_get_addr the scan still reaches those blocks and what
// they point to: through each thread's DTV, found from the static TLS it scans.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
