#pragma once
// Errors as values: every call of the library that can fail returns a
// Result<T>, which holds either the T or an Error that says why in words a
// user can be shown. Nothing is thrown for a failure of the work itself;
// only asking a failed Result for its value throws (BadResultAccess), as
// std::expected does.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace skarvel {

struct Error {
    enum class Code : uint8_t {
        invalid_argument, // a value outside its range, or options that contradict each other
        unsupported,      // a request no file of that format can hold (sRGB BC4, DX10 R8G8B8, ...)
        too_large,        // sides beyond what the reader or compressor takes
        not_a_cube_strip, // a cube map asked of a picture that is not six square faces side by side
        too_many_levels,  // more mip-map levels than the picture's chain has
        unreadable,       // the bytes are not a picture of a known type, or are damaged or cut short
        io,               // the file system refused (missing file, permissions, full disk)
        out_of_memory,
    };

    Code code = Code::invalid_argument;
    std::string message; // one lower-case phrase, without the file's name where none was given
};

// The short name of a code ("invalid_argument", "io", ...), for logs and bindings.
constexpr std::string_view code_name(Error::Code code)
{
    switch (code) {
    case Error::Code::invalid_argument: return "invalid_argument";
    case Error::Code::unsupported: return "unsupported";
    case Error::Code::too_large: return "too_large";
    case Error::Code::not_a_cube_strip: return "not_a_cube_strip";
    case Error::Code::too_many_levels: return "too_many_levels";
    case Error::Code::unreadable: return "unreadable";
    case Error::Code::io: return "io";
    case Error::Code::out_of_memory: return "out_of_memory";
    }
    return "unknown";
}

// Thrown by value() of a Result that holds an Error: a caller's mistake,
// never the library's way to report a failure.
class BadResultAccess : public std::logic_error {
public:
    explicit BadResultAccess(const Error& error) : std::logic_error("no value: " + error.message), failure(error) {}
    const Error& error() const noexcept { return failure; }

private:
    Error failure;
};

template <class T>
class Result {
public:
    Result(T value) : state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const noexcept { return state.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() &
    {
        check();
        return std::get<0>(state);
    }
    const T& value() const&
    {
        check();
        return std::get<0>(state);
    }
    T&& value() &&
    {
        check();
        return std::get<0>(std::move(state));
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The Error; only meaningful when has_value() is false.
    const Error& error() const { return std::get<1>(state); }

private:
    void check() const
    {
        if (!has_value()) {
            throw BadResultAccess(std::get<1>(state));
        }
    }

    std::variant<T, Error> state;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Error error) : failure(std::move(error)), failed(true) {}

    bool has_value() const noexcept { return !failed; }
    explicit operator bool() const noexcept { return has_value(); }
    void value() const
    {
        if (failed) {
            throw BadResultAccess(failure);
        }
    }
    const Error& error() const { return failure; }

private:
    Error failure;
    bool failed = false;
};

} // namespace skarvel
