// A responder that answers every question of one kind with one choice and counts them; any
// other question gets its default answer.
#pragma once

#include <user/responder.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>

namespace zt::testing {

class CountingResponder : public zt::user::Responder {
public:
    CountingResponder(std::wstring kind, int result) : kind_(std::move(kind)), result_(result) {}
    std::optional<zt::user::Answer> Respond(const zt::user::Question& q, int) override {
        if (q.kind != kind_) return zt::user::Answer{q.defaultAnswer, {}};
        ++asked;
        return zt::user::Answer{result_, {}};
    }
    std::atomic<int> asked{0};

private:
    std::wstring kind_;
    int result_;
};

} // namespace zt::testing
