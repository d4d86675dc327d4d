#pragma once

// Cases over several types:
//
//     HARNESS_TYPED_CASE(grows, (int, long, std::string)) {
//         std::vector<TypeParam> values(3);
//         HARNESS_CHECK_EQ(values.size(), 3u);
//     }
//
// declares one case per type, grows<int>, grows<long> and
// grows<std::string>: each name is the case's name followed by the type as
// written between the parentheses (blanks as the preprocessor leaves them).
// Inside the body the type is TypeParam. The name may be a string literal,
// and attributes follow the list of types; they hold for every type. The
// name starts at column 20.
//
// Bodies: harness/core/declared_cases.cpp

#include <initializer_list>
#include <string_view>
#include <utility>

#include "harness/declare.hpp"

namespace harness::detail {

template <class Id, class... Types>
struct TypeList {};

template <class Id, class Type>
CaseResult typed_body() {
    return finish_body([] { return Id::template run<Type>(); });
}

// Declares the cases of a typed declaration, one per type in `types` (the
// list as spelled, in parentheses).
class TypedCaseDeclaration {
  public:
    template <class Id, class... Types, class... Attributes>
    TypedCaseDeclaration(TypeList<Id, Types...>, const SuitePath& suite, std::string_view name,
                         DeclarationSite site, std::string_view types, Attributes... attributes)
        : TypedCaseDeclaration(suite, name, site, types, {&typed_body<Id, Types>...},
                               {CaseDeclaration::AnyAttribute{std::move(attributes)}...}) {}

    // Out of line: names the cases after the types.
    TypedCaseDeclaration(const SuitePath& suite, std::string_view name, DeclarationSite site,
                         std::string_view types,
                         std::initializer_list<CaseDeclaration::PlainFunction> bodies,
                         std::initializer_list<CaseDeclaration::AnyAttribute> attributes);
};

}  // namespace harness::detail

#define HARNESS_DETAIL_UNPAREN(...) __VA_ARGS__

#define HARNESS_DETAIL_TYPED_CASE(id, name, types, ...)                                      \
    namespace {                                                                              \
    HARNESS_DETAIL_NAME_RULES(#name);                                                        \
    struct id {                                                                              \
        template <class TypeParam>                                                           \
        static auto run();                                                                   \
    };                                                                                       \
    const ::harness::detail::TypedCaseDeclaration HARNESS_DETAIL_CAT(id, _declaration){      \
        ::harness::detail::TypeList<id, HARNESS_DETAIL_UNPAREN types>{}, harness_suite_path, \
        #name, ::harness::DeclarationSite{HARNESS_DECLARATION_FILE, __LINE__, 20},           \
        #types __VA_OPT__(, ) __VA_ARGS__};                                                  \
    }                                                                                        \
    template <class TypeParam>                                                               \
    auto id::run()

#define HARNESS_TYPED_CASE(name, types, ...) \
    HARNESS_DETAIL_TYPED_CASE(HARNESS_DETAIL_ID(), name, types __VA_OPT__(, ) __VA_ARGS__)
