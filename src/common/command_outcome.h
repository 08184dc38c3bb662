// What a command body gives the dispatcher: a reply, a rejection, or no
// answer at all (a successful update installation restarts the program).
// Each carries a complete JSON text, written in the record's own key order.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace pv {

struct CommandOutcome {
    enum class Kind { Reply, Rejection, NoAnswer };
    Kind kind = Kind::Reply;
    std::string json = "null";

    static CommandOutcome reply(std::string json_text) {
        return {Kind::Reply, std::move(json_text)};
    }
    static CommandOutcome reply_null() { return {Kind::Reply, "null"}; }
    static CommandOutcome reply_text(const std::string& text) {
        return {Kind::Reply, nlohmann::json(text).dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace)};
    }
    // The PdfGenErr rejection: {"code": <code>} and no other key.
    static CommandOutcome reject_code(const std::string& code) {
        nlohmann::ordered_json body;
        body["code"] = code;
        return {Kind::Rejection,
                body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    }
    // A plain-text rejection: the text as a JSON string.
    static CommandOutcome reject_text(const std::string& text) {
        return {Kind::Rejection, nlohmann::json(text).dump(
                                     -1, ' ', false, nlohmann::json::error_handler_t::replace)};
    }
    static CommandOutcome no_answer() { return {Kind::NoAnswer, ""}; }
};

}  // namespace pv
