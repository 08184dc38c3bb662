#include "model/message_model.h"

namespace pv::engine::model {

const char* to_text(ConversationKind kind) {
    return kind == ConversationKind::group ? "group" : "one_to_one";
}

const char* to_text(Direction direction) {
    switch (direction) {
        case Direction::sent:
            return "sent";
        case Direction::received:
            return "received";
        case Direction::unconfirmed:
            return "unconfirmed";
    }
    return "unconfirmed";
}

const char* to_text(Service service) {
    switch (service) {
        case Service::sms:
            return "SMS";
        case Service::mms:
            return "MMS";
        case Service::imessage:
            return "iMessage";
        case Service::rcs:
            return "RCS";
        case Service::whatsapp:
            return "WhatsApp";
    }
    return "SMS";
}

const char* to_text(TimePrecision precision) {
    return precision == TimePrecision::minute ? "minute" : "exact";
}

}  // namespace pv::engine::model
