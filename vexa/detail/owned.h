// Sole ownership of an object or an array made by new, or of a pointer with its own deleter: the
// part of std::unique_ptr the library uses, without <memory>. That header (shared pointers,
// allocators, the uninitialised algorithms) cost every unit that includes the library about a
// twentieth of a second to parse, and each unique_ptr type about as much again to instantiate,
// for a destructor that calls delete.
#ifndef VEXA_DETAIL_OWNED_H
#define VEXA_DETAIL_OWNED_H

#include <cstddef>
#include <type_traits>

namespace vexa_library {
namespace detail {

// delete for an object, delete[] for an array.
template <typename T> struct owned_delete {
    void operator()(T* p) const { delete p; }
};
template <typename T> struct owned_delete<T[]> {
    void operator()(T* p) const { delete[] p; }
};

// Holds a pointer (null or owned) and gives it to Deleter when it is replaced or goes out of scope.
// Moves pass the ownership on; there are no copies.
template <typename T, typename Deleter = owned_delete<T>> class owned {
  public:
    using element = typename std::remove_extent<T>::type;

    owned() = default;
    explicit owned(element* p) : p_(p) {}
    owned(owned&& other) noexcept : p_(other.release()) {}
    owned& operator=(owned&& other) noexcept {
        reset(other.release());
        return *this;
    }
    owned(const owned&) = delete;
    owned& operator=(const owned&) = delete;
    ~owned() {
        if (p_) Deleter()(p_);
    }

    element* get() const { return p_; }
    // Gives the pointer up without deleting it.
    element* release() {
        element* const p = p_;
        p_ = nullptr;
        return p;
    }
    // Takes p and deletes the pointer held before (after the change, as unique_ptr does).
    void reset(element* p = nullptr) {
        element* const old = p_;
        p_ = p;
        if (old) Deleter()(old);
    }
    element& operator*() const { return *p_; }
    element* operator->() const { return p_; }
    element& operator[](std::size_t i) const { return p_[i]; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    element* p_ = nullptr;
};

}  // namespace detail
}  // namespace vexa_library

#endif
