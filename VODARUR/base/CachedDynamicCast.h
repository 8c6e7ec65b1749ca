// dynamic_cast with its answer kept per exact class.
//
// The readers of statement files cast between the classes of deep
// hierarchies (a sub-field class is a dozen levels below the root) tens of
// times per booking: the runtime walks the whole chain each time, comparing
// class names as strings. Whether, and to which address, an object of a
// given exact class converts never changes, so the first cast of each exact
// class is made by dynamic_cast and later ones reuse its answer. The answers
// are kept per thread and per (target, source) pair; a class seen through
// two type descriptions (as a class of two shared libraries may be) simply
// gets two answers, each made by dynamic_cast.
#pragma once

#include <cstddef>
#include <type_traits>
#include <typeinfo>

// As dynamic_cast<Target*>(object) for a polymorphic Source without
// virtual or repeated bases on the way to Target (the offset between the two
// is then fixed by the exact class).
template <class Target, class Source>
Target* CachedDynamicCast(Source* object)
{
    static_assert(std::is_polymorphic_v<Source>);
    if (object == nullptr)
        return nullptr;
    struct Answer {
        const std::type_info* exact;
        std::ptrdiff_t offset;
        bool converts;
    };
    // The classes one (target, source) pair meets are few, so a short list
    // searched from the front serves better than a hash. Plain data, so that
    // it stays usable while the thread's or the program's destructors run;
    // classes past the list are cast each time.
    constexpr std::size_t kKept = 32;
    thread_local Answer answers[kKept];
    thread_local std::size_t kept = 0;
    const std::type_info* exact = &typeid(*object);
    using Byte = std::conditional_t<std::is_const_v<Source>, const char, char>;
    Byte* const start = reinterpret_cast<Byte*>(object);
    for (std::size_t i = 0; i < kept; ++i)
        if (answers[i].exact == exact)
            return answers[i].converts ? reinterpret_cast<Target*>(start + answers[i].offset) : nullptr;
    Target* const cast = dynamic_cast<Target*>(object);
    if (kept < kKept) {
        const std::ptrdiff_t offset =
            cast != nullptr ? reinterpret_cast<const char*>(cast) - reinterpret_cast<const char*>(object) : 0;
        answers[kept++] = {exact, offset, cast != nullptr};
    }
    return cast;
}
