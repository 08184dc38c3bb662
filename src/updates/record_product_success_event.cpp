#include "updates/record_product_success_event.h"

namespace pv::updates {

std::shared_ptr<ProductSuccessAppState> make_product_success_app_state(bool production,
                                                                       std::string app_data_dir) {
    ProductSuccessRuntimeState state;
    state.app_data_dir = std::move(app_data_dir);
    auto client = ProductSuccessHttpClient::new_client(
        production ? product_success_production_endpoint() : product_success_staging_endpoint());
    // A client that cannot be built is simply absent; nothing is logged.
    if (client) state.client = std::move(*client);
    state.account_store.service = production ? kAccountProductionService : kAccountStagingService;
    return std::make_shared<ProductSuccessAppState>(std::move(state));
}

CommandOutcome record_product_success_event(const std::string& event_type,
                                            ProductSuccessAppState& state) {
    if (event_type != "consumer_pdf_created" && event_type != "evidence_pack_created") {
        return CommandOutcome::reply_null();
    }
    try {
        state.try_with([&](ProductSuccessRuntimeState& runtime) {
            if (!runtime.client) return;
            auto credential = runtime.lookup_credential(runtime.account_store);
            if (!credential) return;
            auto request = ProductSuccessHttpRequest::new_request(event_type, credential->token_id,
                                                                  kProductSuccessAppVersion,
                                                                  kProductSuccessPlatform);
            if (!request) return;
            ProductSuccessHttpClient::spawn_best_effort(*runtime.client, std::move(*request),
                                                        credential->bearer_credential);
        });
    } catch (...) {
        // The event is best effort; the state is marked unusable already.
    }
    return CommandOutcome::reply_null();
}

}  // namespace pv::updates
