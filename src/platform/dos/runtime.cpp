// What the compiler expects of a C++ runtime, for the DOS build: the
// memory helpers it calls for copies and fills, and the few symbols that
// virtual destructors and static objects refer to. Nothing is ever freed
// or destroyed: the program ends through DOS.
#include <cstddef>

extern "C" {

void* memcpy(void* dst, const void* src, std::size_t count) {
  void* d = dst;
  asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(count) : : "memory");
  return dst;
}

void* memmove(void* dst, const void* src, std::size_t count) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  if (d <= s || d >= s + count) return memcpy(dst, src, count);
  while (count-- > 0) d[count] = s[count];
  return dst;
}

void* memset(void* dst, int value, std::size_t count) {
  void* d = dst;
  asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return dst;
}

int memcmp(const void* a, const void* b, std::size_t count) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

// Static objects register their destructors here; the program never runs
// them.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

// A pure virtual function is never called: every interface has its
// implementation before the program starts.
void __cxa_pure_virtual() {
  for (;;) {
  }
}

}  // extern "C"

// The deleting destructors of the interfaces name these; nothing is on a
// heap, so nothing is deleted.
void operator delete(void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
