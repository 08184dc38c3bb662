// Members most messages leave empty (a sender's label, reactions, edits,
// events, attachments) kept on the heap only when present, behind the
// interfaces of std::optional and std::vector, so a message of a few words
// costs a few words. Inline, room for all of them made every message 352
// bytes, most of the memory a large extraction took.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace pv::engine::model {

// An optional value of T that takes one pointer while absent.
template <typename T>
class Sparse {
    template <typename U>
    static constexpr bool kAssignable =
        !std::is_same_v<std::remove_cvref_t<U>, Sparse> &&
        !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
        !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> && std::is_constructible_v<T, U> &&
        std::is_assignable_v<T&, U>;

  public:
    Sparse() = default;
    Sparse(std::nullopt_t) {}
    Sparse(const std::optional<T>& value) {
        if (value) value_ = std::make_unique<T>(*value);
    }
    Sparse(std::optional<T>&& value) {
        if (value) value_ = std::make_unique<T>(std::move(*value));
    }
    template <typename U = T, typename = std::enable_if_t<kAssignable<U>>>
    Sparse(U&& value) : value_(std::make_unique<T>(std::forward<U>(value))) {}
    Sparse(const Sparse& other)
        : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Sparse(Sparse&&) noexcept = default;

    Sparse& operator=(const Sparse& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Sparse& operator=(Sparse&&) noexcept = default;
    Sparse& operator=(std::nullopt_t) {
        value_.reset();
        return *this;
    }
    Sparse& operator=(const std::optional<T>& value) { return *this = Sparse(value); }
    Sparse& operator=(std::optional<T>&& value) { return *this = Sparse(std::move(value)); }
    template <typename U = T, typename = std::enable_if_t<kAssignable<U>>>
    Sparse& operator=(U&& value) {
        if (value_) {
            *value_ = std::forward<U>(value);
        } else {
            value_ = std::make_unique<T>(std::forward<U>(value));
        }
        return *this;
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    T& value() {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    const T& value() const {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    template <typename U>
    T value_or(U&& fallback) const {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename... Args>
    T& emplace(Args&&... args) {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    void reset() { value_.reset(); }
    std::optional<T> to_optional() const {
        return value_ ? std::optional<T>(*value_) : std::nullopt;
    }

    friend bool operator==(const Sparse& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const Sparse& a, const Sparse& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }

  private:
    std::unique_ptr<T> value_;
};

// A list of T that takes one pointer while empty; its iterators are plain
// pointers.
template <typename T>
class SparseList {
  public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    SparseList() = default;
    SparseList(std::initializer_list<T> items) {
        if (items.size() != 0) items_ = std::make_unique<std::vector<T>>(items);
    }
    SparseList(std::vector<T> items) {
        if (!items.empty()) items_ = std::make_unique<std::vector<T>>(std::move(items));
    }
    SparseList(const SparseList& other)
        : items_(other.items_ && !other.items_->empty()
                     ? std::make_unique<std::vector<T>>(*other.items_)
                     : nullptr) {}
    SparseList(SparseList&&) noexcept = default;
    SparseList& operator=(const SparseList& other) {
        if (this != &other) *this = SparseList(other);
        return *this;
    }
    SparseList& operator=(SparseList&&) noexcept = default;

    bool empty() const { return !items_ || items_->empty(); }
    size_type size() const { return items_ ? items_->size() : 0; }

    T* data() { return items_ ? items_->data() : nullptr; }
    const T* data() const { return items_ ? items_->data() : nullptr; }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    T& operator[](size_type i) { return (*items_)[i]; }
    const T& operator[](size_type i) const { return (*items_)[i]; }
    T& front() { return items_->front(); }
    const T& front() const { return items_->front(); }
    T& back() { return items_->back(); }
    const T& back() const { return items_->back(); }

    void push_back(const T& item) { list().push_back(item); }
    void push_back(T&& item) { list().push_back(std::move(item)); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        return list().emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { items_->pop_back(); }
    iterator erase(const_iterator at) {
        auto offset = at - begin();
        items_->erase(items_->begin() + offset);
        return begin() + offset;
    }
    void reserve(size_type n) {
        if (n > 0) list().reserve(n);
    }
    void clear() { items_.reset(); }

    friend bool operator==(const SparseList& a, const SparseList& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

  private:
    std::vector<T>& list() {
        if (!items_) items_ = std::make_unique<std::vector<T>>();
        return *items_;
    }
    std::unique_ptr<std::vector<T>> items_;
};

}  // namespace pv::engine::model
