#pragma once
// The user's answer to a permission request and the words the page and the hook speak it with.

#include "base/words.hpp"

namespace tovalo::broker {

enum class PermissionDecision { allow, deny, ask, always_allow };

inline constexpr base::WordTable<PermissionDecision, 4> kPermissionDecisionWords{{{
    {PermissionDecision::allow, "allow"},
    {PermissionDecision::deny, "deny"},
    {PermissionDecision::ask, "ask"},
    {PermissionDecision::always_allow, "always_allow"},
}}};

}  // namespace tovalo::broker
