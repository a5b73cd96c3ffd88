// Text and number columns counted and factorised by hashing (see pyglue.hpp).
#include "pyglue.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace tx_native {
namespace glue {

namespace {

// A str of a text column with its hash; equal when the strings are.
struct StrKey {
  PyObject* o;
  Py_hash_t h;
};

// The hash of a str: the one it keeps once computed, else Python's (which keeps it).
inline Py_hash_t str_hash(PyObject* o) {
  Py_hash_t h = reinterpret_cast<PyASCIIObject*>(o)->hash;
  if (h != -1) return h;
  h = PyObject_Hash(o);
  if (h == -1) throw py::error_already_set();
  return h;
}

// Whether two str of the same hash hold the same text: their code points compared directly when both
// are ready (every str Python makes itself is), else by Python.
inline bool same_text(PyObject* a, PyObject* b) {
  if (PyUnicode_IS_READY(a) && PyUnicode_IS_READY(b)) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(a);
    const int kind = PyUnicode_KIND(a);
    return n == PyUnicode_GET_LENGTH(b) && kind == PyUnicode_KIND(b) &&
           std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b), static_cast<size_t>(n) * static_cast<size_t>(kind)) == 0;
  }
  return PyUnicode_Compare(a, b) == 0;
}

struct StrKeyHash {
  size_t operator()(const StrKey& k) const { return static_cast<size_t>(k.h); }
};
struct StrKeyEq {
  bool operator()(const StrKey& a, const StrKey& b) const { return a.o == b.o || (a.h == b.h && same_text(a.o, b.o)); }
};
template <typename V>
using StrMap = std::unordered_map<StrKey, V, StrKeyHash, StrKeyEq>;

StrKey str_key(PyObject* o) { return StrKey{o, str_hash(o)}; }

// The distinct str of a column with their counts, in an open-addressing table (a column has few
// distinct values beside its entries, so the table stays in the cache).
class StrCounts {
 public:
  StrCounts() : slots_(64) {}
  // The count of the text of `o` (hash h), 0 when it is new. The reference holds until a text is
  // added.
  int64_t& count_of(PyObject* o, Py_hash_t h) {
    size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(h) & mask;
    for (;;) {
      Slot& s = slots_[i];
      if (!s.o) break;
      if (s.o == o || (s.h == h && same_text(s.o, o))) return s.count;
      i = (i + 1) & mask;
    }
    if (2 * (size_ + 1) > slots_.size()) {
      grow();
      return count_of(o, h);
    }
    ++size_;
    slots_[i] = Slot{o, h, 0};
    return slots_[i].count;
  }
  size_t size() const { return size_; }
  template <typename F>
  void each(F f) const {
    for (const Slot& s : slots_)
      if (s.o) f(s.o, s.count);
  }

 private:
  struct Slot {
    PyObject* o = nullptr;
    Py_hash_t h = 0;
    int64_t count = 0;
  };
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (!s.o) continue;
      size_t i = static_cast<size_t>(s.h) & mask;
      while (slots_[i].o) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  size_t size_ = 0;
};

// How far ahead a pass over an object column asks for its entries' objects: they lie anywhere in
// memory, and waiting for each in turn is most of the pass.
constexpr size_t AHEAD = 16;

// A missing entry of a text column: None or a float NaN.
bool missing_text(PyObject* o) { return o == Py_None || (PyFloat_CheckExact(o) && std::isnan(PyFloat_AS_DOUBLE(o))); }

// The entries of the one-dimensional array behind x (see plain_array) when it has at least one and
// at least `min_size` of them.
struct Entries {
  py::object array;  // holds the entries
  const char* base = nullptr;
  ptrdiff_t stride = 0;
  size_t n = 0;
  PyObject* object(size_t i) const {  // entry i of an object array
    return *reinterpret_cast<PyObject* const*>(base + static_cast<ptrdiff_t>(i) * stride);
  }
};

bool read_entries(const py::object& x, size_t min_size, Entries& e) {
  py::object arr_obj = plain_array(x);
  if (!arr_obj) return false;
  py::array arr = py::reinterpret_borrow<py::array>(arr_obj);
  if (arr.ndim() != 1) return false;
  e.n = static_cast<size_t>(arr.shape(0));
  if (e.n == 0 || e.n < min_size) return false;
  e.array = arr_obj;
  e.base = static_cast<const char*>(arr.data());
  e.stride = arr.strides(0);
  return true;
}

py::dtype entries_dtype(const Entries& e) { return py::reinterpret_borrow<py::array>(e.array).dtype(); }

bool is_object(const Entries& e) { return entries_dtype(e).kind() == 'O'; }

// The strings sorted by Python's <, in place; rethrows an error of a comparison.
template <typename T, typename Str>
void sort_by_text(std::vector<T>& items, Str str) {
  bool failed = false;
  std::sort(items.begin(), items.end(), [&](const T& a, const T& b) {
    if (failed) return false;
    int r = PyObject_RichCompareBool(str(a), str(b), Py_LT);
    if (r < 0) failed = true;
    return r > 0;
  });
  if (failed) throw py::error_already_set();
}

// A new object array of the k strings, string i at position at(i).
template <typename At>
py::array object_array(const std::vector<PyObject*>& strings, At at) {
  py::array values = py::module_::import("numpy").attr("empty")(
      strings.size(), py::arg("dtype") = py::module_::import("builtins").attr("object"));
  PyObject** vd = static_cast<PyObject**>(values.mutable_data());
  for (size_t k = 0; k < strings.size(); ++k) {
    PyObject* o = strings[k];
    Py_INCREF(o);
    size_t r = at(k);
    Py_XDECREF(vd[r]);
    vd[r] = o;
  }
  return values;
}

// Ranks of the provisional ids (first-seen order) once the distinct keys are sorted.
template <typename Less>
std::vector<int64_t> rank_ids(size_t k, Less less) {
  std::vector<int64_t> order(k);
  for (size_t i = 0; i < k; ++i) order[i] = static_cast<int64_t>(i);
  std::sort(order.begin(), order.end(), less);
  std::vector<int64_t> rank(k);
  for (size_t r = 0; r < k; ++r) rank[static_cast<size_t>(order[r])] = static_cast<int64_t>(r);
  return rank;
}

// A factorisation in progress: the provisional id of every row (first-seen order, -1 for a missing
// row) and the rows of each id; then the ids replaced by their ranks.
struct Coding {
  py::ssize_t* codes;
  std::vector<int64_t> counts;
  int64_t missing = 0;

  // The counts in rank order and every row's rank, the missing rows numbered after the last one.
  void renumber(const std::vector<int64_t>& rank, size_t n) {
    const int64_t nv = static_cast<int64_t>(rank.size());
    std::vector<int64_t> sorted_counts(rank.size());
    for (size_t k = 0; k < rank.size(); ++k) sorted_counts[static_cast<size_t>(rank[k])] = counts[k];
    counts.swap(sorted_counts);
    for (size_t i = 0; i < n; ++i) codes[i] = codes[i] < 0 ? nv : rank[static_cast<size_t>(codes[i])];
  }
};

// The categories of a text column (exact str, None or float NaN entries, at least one str) as an
// object array of the distinct strings; false for any other entry or no str at all.
bool factorize_text(const Entries& e, Coding& c, py::object& values) {
  StrMap<int64_t> ids;
  std::vector<PyObject*> keys;
  PyObject* last = nullptr;
  int64_t last_id = -1;
  for (size_t i = 0; i < e.n; ++i) {
    PyObject* o = e.object(i);
    if (o == last) {
      c.codes[i] = last_id;
      ++c.counts[static_cast<size_t>(last_id)];
      continue;
    }
    if (!PyUnicode_CheckExact(o)) {
      if (missing_text(o)) {
        c.codes[i] = -1;
        ++c.missing;
        continue;
      }
      return false;
    }
    auto ins = ids.emplace(str_key(o), static_cast<int64_t>(keys.size()));
    if (ins.second) {
      keys.push_back(o);
      c.counts.push_back(0);
    }
    last = o;
    last_id = ins.first->second;
    c.codes[i] = last_id;
    ++c.counts[static_cast<size_t>(last_id)];
  }
  if (keys.empty()) return false;
  std::vector<int64_t> order(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<int64_t>(i);
  sort_by_text(order, [&](int64_t k) { return keys[static_cast<size_t>(k)]; });
  std::vector<int64_t> rank(keys.size());
  for (size_t r = 0; r < keys.size(); ++r) rank[static_cast<size_t>(order[r])] = static_cast<int64_t>(r);
  values = object_array(keys, [&](size_t k) { return static_cast<size_t>(rank[k]); });
  c.renumber(rank, e.n);
  return true;
}

// The categories of a float64 or int64 column of fewer than MAX_CATEGORIES distinct values, counted
// without the interpreter lock; false for more values and for both signed zeros.
bool factorize_numbers(const Entries& e, bool is_float, Coding& c, py::object& values) {
  std::unordered_map<uint64_t, int64_t> ids;
  std::vector<uint64_t> keys;
  bool neg_zero = false, pos_zero = false;
  {
    py::gil_scoped_release nogil;
    for (size_t i = 0; i < e.n; ++i) {
      uint64_t bits;
      std::memcpy(&bits, e.base + static_cast<ptrdiff_t>(i) * e.stride, sizeof bits);
      if (is_float) {
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isnan(v)) {
          c.codes[i] = -1;
          ++c.missing;
          continue;
        }
        if (v == 0.0) (std::signbit(v) ? neg_zero : pos_zero) = true;
      }
      auto ins = ids.emplace(bits, static_cast<int64_t>(keys.size()));
      if (ins.second) {
        if (keys.size() >= MAX_CATEGORIES) break;  // numpy's sort does better with many values
        keys.push_back(bits);
        c.counts.push_back(0);
      }
      c.codes[i] = ins.first->second;
      ++c.counts[static_cast<size_t>(ins.first->second)];
    }
  }
  if ((neg_zero && pos_zero) || keys.empty() || keys.size() >= MAX_CATEGORIES) return false;
  auto as_double = [&](int64_t k) {
    double v;
    std::memcpy(&v, &keys[static_cast<size_t>(k)], sizeof v);
    return v;
  };
  auto as_int = [&](int64_t k) { return static_cast<int64_t>(keys[static_cast<size_t>(k)]); };
  std::vector<int64_t> rank =
      is_float ? rank_ids(keys.size(), [&](int64_t a, int64_t b) { return as_double(a) < as_double(b); })
               : rank_ids(keys.size(), [&](int64_t a, int64_t b) { return as_int(a) < as_int(b); });
  if (is_float) {
    py::array_t<double> v(static_cast<py::ssize_t>(keys.size()));
    for (size_t k = 0; k < keys.size(); ++k) v.mutable_data()[rank[k]] = as_double(static_cast<int64_t>(k));
    values = v;
  } else {
    py::array_t<int64_t> v(static_cast<py::ssize_t>(keys.size()));
    for (size_t k = 0; k < keys.size(); ++k) v.mutable_data()[rank[k]] = as_int(static_cast<int64_t>(k));
    values = v;
  }
  py::gil_scoped_release nogil;
  c.renumber(rank, e.n);
  return true;
}

}  // namespace

bool all_text(const py::object& x, size_t min_size, bool missing_too) {
  Entries e;
  if (!read_entries(x, min_size, e) || !is_object(e)) return false;
  bool text = false;
  for (size_t i = 0; i < e.n; ++i) {
    if (i + AHEAD < e.n) __builtin_prefetch(e.object(i + AHEAD));
    PyObject* o = e.object(i);
    if (PyUnicode_CheckExact(o))
      text = true;
    else if (!missing_too || !missing_text(o))
      return false;
  }
  return text;
}

bool text_counts(const py::object& x, TextCounts& out, size_t min_size) {
  Entries e;
  if (!read_entries(x, min_size, e) || !is_object(e)) return false;
  StrCounts counts;
  PyObject* last = nullptr;
  int64_t* last_count = nullptr;
  int64_t missing = 0;
  for (size_t i = 0; i < e.n; ++i) {
    if (i + AHEAD < e.n) __builtin_prefetch(e.object(i + AHEAD));
    PyObject* o = e.object(i);
    if (o == last) {
      ++*last_count;
      continue;
    }
    if (!PyUnicode_CheckExact(o)) {
      if (missing_text(o)) {
        ++missing;
        continue;
      }
      return false;
    }
    int64_t& count = counts.count_of(o, str_hash(o));
    ++count;
    last = o;
    last_count = &count;  // until the next text is looked up
  }
  if (counts.size() == 0) return false;
  std::vector<std::pair<PyObject*, int64_t>> items;
  items.reserve(counts.size());
  counts.each([&](PyObject* o, int64_t count) { items.emplace_back(o, count); });
  sort_by_text(items, [](const std::pair<PyObject*, int64_t>& item) { return item.first; });
  std::vector<PyObject*> strings;
  strings.reserve(items.size());
  for (const auto& item : items) strings.push_back(item.first);
  py::array values = object_array(strings, [](size_t k) { return k; });
  py::array_t<int64_t> cnt(items.size());
  for (size_t k = 0; k < items.size(); ++k) cnt.mutable_data()[k] = items[k].second;
  out.values = values;
  out.counts = cnt;
  out.missing = missing;
  return true;
}

py::object unique_counts_str(const py::object& x, size_t min_size) {
  TextCounts t;
  if (!text_counts(x, t, min_size) || t.missing != 0) return py::object();
  return py::make_tuple(t.values, t.counts);
}

bool factorize(const py::object& x, Factorized& out, size_t min_size) {
  Entries e;
  if (!read_entries(x, min_size, e)) return false;
  const py::dtype dtype = entries_dtype(e);
  const char kind = dtype.kind();
  const bool numbers = (kind == 'f' || kind == 'i') && dtype.itemsize() == 8 && dtype.attr("isnative").cast<bool>();
  if (kind != 'O' && !numbers) return false;
  py::array_t<py::ssize_t> codes(static_cast<py::ssize_t>(e.n));  // intp
  Coding c;
  c.codes = codes.mutable_data();
  py::object values;
  if (!(kind == 'O' ? factorize_text(e, c, values) : factorize_numbers(e, kind == 'f', c, values))) return false;
  py::array_t<int64_t> cnt(static_cast<py::ssize_t>(c.counts.size()));
  std::copy(c.counts.begin(), c.counts.end(), cnt.mutable_data());
  out.values = values;
  out.counts = cnt;
  out.codes = codes;
  out.missing = c.missing;
  return true;
}

}  // namespace glue
}  // namespace tx_native
