#pragma once

// The stable top-down merge sort that orders every list the engines publish.
//
// std::stable_sort requires a strict weak ordering, and the orderings used
// here are not always one (doubles with NaN compare false both ways). This
// sort makes its comparisons in a fixed pattern, so its result is defined
// for any ordering: the right run's element is taken only when it comes
// strictly before the left run's, so equal (and incomparable) elements keep
// their input order.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvex {

namespace detail {

template <class T, class Less>
void merge_sort_range(T* items, T* scratch, std::size_t count, Less& less) {
  if (count < 2) return;
  const std::size_t middle = count / 2;
  merge_sort_range(items, scratch, middle, less);
  merge_sort_range(items + middle, scratch + middle, count - middle, less);

  std::move(items, items + count, scratch);
  std::size_t left = 0;
  std::size_t right = middle;
  std::size_t out = 0;
  while (left < middle && right < count) {
    if (less(scratch[right], scratch[left])) {
      items[out++] = std::move(scratch[right++]);
    } else {
      items[out++] = std::move(scratch[left++]);
    }
  }
  while (left < middle) items[out++] = std::move(scratch[left++]);
  while (right < count) items[out++] = std::move(scratch[right++]);
}

}  // namespace detail

// Sorts `items` in place with `less`, using `scratch` (at least as long as
// `items`) as the merge area; the scratch contents afterwards are unspecified.
template <class T, class Less>
void stable_merge_sort(std::span<T> items, std::span<T> scratch, Less less) {
  assert(scratch.size() >= items.size());
  if (items.size() < 2) return;
  detail::merge_sort_range(items.data(), scratch.data(), items.size(), less);
}

// Sorts a vector in place with its own scratch area.
template <class T, class Less>
void stable_merge_sort(std::vector<T>& items, Less less) {
  if (items.size() < 2) return;
  std::vector<T> scratch;
  if constexpr (std::is_default_constructible_v<T>) {
    scratch.resize(items.size());
  } else {
    scratch = items;
  }
  stable_merge_sort(std::span<T>(items), std::span<T>(scratch), std::move(less));
}

// Ascending by IEEE less-than. Every comparison with a NaN is false, so the
// merge then keeps the left run's element.
struct DoubleAscending {
  bool operator()(double a, double b) const noexcept { return a < b; }
};

}  // namespace korvex
