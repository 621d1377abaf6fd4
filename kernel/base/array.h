// The shared array type: 1-based in every index, first index fastest,
// contiguous, extents fixed at allocation. Bounds are checked when
// KAVEL_CHECK_BOUNDS is defined (debug and sanitizer builds) and cost
// nothing otherwise.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <type_traits>

// 32-bit logical: true is -1 (all bits set), false is 0; a reader tests
// the lowest bit, so a value written by any peer reads back the same.
struct Logical {
  int32_t v = 0;
  constexpr Logical() = default;
  constexpr Logical(bool b) : v(b ? -1 : 0) {}
  static constexpr Logical raw(int32_t bits) {
    Logical l;
    l.v = bits;
    return l;
  }
  constexpr operator bool() const { return (v & 1) != 0; }
};

// 8-bit logical of the matrix patterns, same true and false.
struct ByteLogical {
  int8_t v = 0;
  constexpr ByteLogical() = default;
  constexpr ByteLogical(bool b) : v(b ? -1 : 0) {}
  constexpr operator bool() const { return (v & 1) != 0; }
};

using Complex = std::complex<double>;

[[noreturn]] inline void kavel_bounds_fail(const char* what, long idx, long ext) {
  std::fprintf(stderr, "array bounds: %s index %ld outside 1..%ld\n", what, idx, ext);
  std::abort();
}

// Byte counts of one array must fit a 32-bit signed integer, as every
// count and pointer of the engine does.
constexpr std::size_t kMaxArrayBytes = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

// Element types whose value-initialised state is all bits zero: their
// arrays take zeroed storage from the system instead of being filled.
template <class T>
inline constexpr bool kZeroIsValueInit = std::is_arithmetic_v<T> || std::is_same_v<T, Logical> ||
                                         std::is_same_v<T, ByteLogical> || std::is_same_v<T, Complex>;

// Zeroed storage of the arrays. A large block is mapped afresh from the
// system, whose pages are zero until first touched and take no memory
// before: a matrix dimensioned for the largest network costs only the
// entries a network uses. `mapped` tells which kind the block is; null when
// the memory cannot be had.
void* array_storage_zeroed(std::size_t bytes, bool& mapped);
void array_storage_free(void* p, std::size_t bytes, bool mapped);
// Zeroes a mapped block by giving its pages back to the system, which
// reads them as zero again: none is touched. False when the system refuses
// (the block is then unchanged).
bool array_storage_rezero(void* p, std::size_t bytes);
// Blocks taken so far on the calling thread, so that a test or benchmark
// sees array storage as it sees operator new.
long array_storages_taken_on_this_thread();

template <class T, int R>
class Array {
  static_assert(R >= 1 && R <= 4, "arrays have one to four indices");

 public:
  Array() = default;
  // Allocates at once: for the few fixed-size stores that exist for the
  // whole process.
  explicit Array(std::initializer_list<int> ext) { (void)allocate(ext); }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  ~Array() { release(); }

  // Allocates with the given extents (a non-positive extent gives an empty
  // array). Returns false, and leaves the array unallocated, when the
  // memory cannot be had or the byte count does not fit in 32 bits.
  // Elements are value-initialised; callers must not rely on it.
  bool allocate(std::initializer_list<int> ext) {
    release();
    std::size_t n = 1;
    int k = 0;
    for (int e : ext) {
      if (k >= R) break;
      ext_[k++] = e > 0 ? e : 0;
    }
    for (; k < R; ++k) ext_[k] = 0;
    for (int d = 0; d < R; ++d) {
      n *= static_cast<std::size_t>(ext_[d]);
      if (n > kMaxArrayBytes / sizeof(T)) {
        clear_extents();
        return false;
      }
    }
    T* p = nullptr;
    if constexpr (kZeroIsValueInit<T>) {
      p = static_cast<T*>(array_storage_zeroed((n > 0 ? n : 1) * sizeof(T), mapped_));
    } else {
      p = new (std::nothrow) T[n > 0 ? n : 1]();
    }
    if (p == nullptr) {
      clear_extents();
      return false;
    }
    data_ = p;
    size_ = n;
    allocated_ = true;
    return true;
  }

  void release() {
    if (data_ != nullptr) {
      if constexpr (kZeroIsValueInit<T>) {
        array_storage_free(data_, (size_ > 0 ? size_ : 1) * sizeof(T), mapped_);
      } else {
        delete[] data_;
      }
    }
    data_ = nullptr;
    mapped_ = false;
    allocated_ = false;
    size_ = 0;
    clear_extents();
  }

  bool allocated() const { return allocated_; }
  std::size_t size() const { return size_; }
  int extent(int d) const { return ext_[d - 1]; }
  T* data() { return data_; }
  const T* data() const { return data_; }

  void fill(const T& v) {
    // Zeroing a mapped block gives its pages back instead of writing them.
    if constexpr (kZeroIsValueInit<T>) {
      if (mapped_ && all_zero_bits(v) && array_storage_rezero(data_, size_ * sizeof(T))) return;
    }
    for (std::size_t i = 0; i < size_; ++i) data_[i] = v;
  }

  template <class... I>
  T& operator()(I... idx) {
    return data_[offset(idx...)];
  }
  template <class... I>
  const T& operator()(I... idx) const {
    return data_[offset(idx...)];
  }

  // Element index from zero of (idx...) in storage order.
  template <class... I>
  std::size_t offset(I... idx) const {
    static_assert(sizeof...(I) == R, "wrong number of indices");
    const long ix[R] = {static_cast<long>(idx)...};
#ifdef KAVEL_CHECK_BOUNDS
    for (int d = 0; d < R; ++d)
      if (ix[d] < 1 || ix[d] > ext_[d]) kavel_bounds_fail("array", ix[d], ext_[d]);
#endif
    std::size_t off = 0;
    for (int d = R - 1; d >= 0; --d)
      off = off * static_cast<std::size_t>(ext_[d]) + static_cast<std::size_t>(ix[d] - 1);
    return off;
  }

 private:
  void clear_extents() {
    for (int d = 0; d < R; ++d) ext_[d] = 0;
  }

  static bool all_zero_bits(const T& v) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (unsigned char c : b)
      if (c != 0) return false;
    return true;
  }

  T* data_ = nullptr;
  int ext_[R] = {};
  std::size_t size_ = 0;
  bool allocated_ = false;
  bool mapped_ = false;
};

// A two-dimensional view of stored data (first element, extents, stride of
// each index); writing through it writes the store. Used for the subsystem
// matrices, whose storage mode the solver must not see.
template <class T>
struct MatView {
  T* base = nullptr;
  int n1 = 0;
  int n2 = 0;
  std::ptrdiff_t s1 = 1;
  std::ptrdiff_t s2 = 0;

  T& operator()(int i, int j) const {
#ifdef KAVEL_CHECK_BOUNDS
    if (i < 1 || i > n1) kavel_bounds_fail("matrix row", i, n1);
    if (j < 1 || j > n2) kavel_bounds_fail("matrix column", j, n2);
#endif
    return base[(i - 1) * s1 + (j - 1) * s2];
  }
};

// The hull of a pattern's true entries: for each row its first and last
// column, for each column its first and last row (first > last while
// empty); four vectors of the matrix's order n one after another. It only
// grows until the pattern is reset, so that whoever walks the pattern
// visits the hull and not the whole n x n matrix.
struct PatternHull {
  int* at = nullptr;
  int n = 0;

  int& row_first(int r) const { return at[r - 1]; }
  int& row_last(int r) const { return at[n + r - 1]; }
  int& col_first(int c) const { return at[2 * n + c - 1]; }
  int& col_last(int c) const { return at[3 * n + c - 1]; }
  void widen(int r, int c) const {
    if (c < row_first(r)) row_first(r) = c;
    if (c > row_last(r)) row_last(r) = c;
    if (r < col_first(c)) col_first(c) = r;
    if (r > col_last(c)) col_last(c) = r;
  }
};

// The view of a pattern: an entry reads as its logical, and setting one
// true widens the pattern's hull (when the view has one).
template <>
struct MatView<ByteLogical> {
  ByteLogical* base = nullptr;
  int n1 = 0;
  int n2 = 0;
  std::ptrdiff_t s1 = 1;
  std::ptrdiff_t s2 = 0;
  PatternHull hull;

  class Entry {
   public:
    Entry(ByteLogical& e, PatternHull h, int i, int j) : v(e.v), h_(h), i_(i), j_(j) {}
    Entry(const Entry&) = default;
    operator bool() const { return (v & 1) != 0; }
    const Entry& operator=(bool b) const {
      v = ByteLogical(b).v;
      if (b && h_.at != nullptr) h_.widen(i_, j_);
      return *this;
    }
    const Entry& operator=(const Entry& o) const { return *this = static_cast<bool>(o); }

    int8_t& v;  // the stored byte

   private:
    PatternHull h_;
    int i_;
    int j_;
  };

  Entry operator()(int i, int j) const {
#ifdef KAVEL_CHECK_BOUNDS
    if (i < 1 || i > n1) kavel_bounds_fail("matrix row", i, n1);
    if (j < 1 || j > n2) kavel_bounds_fail("matrix column", j, n2);
#endif
    return Entry(base[(i - 1) * s1 + (j - 1) * s2], hull, i, j);
  }
};
