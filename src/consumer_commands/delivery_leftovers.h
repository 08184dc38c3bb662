// What a delivery's or share ZIP's engine child may leave in the user's
// folder when it is stopped half way, all of it message content: its hidden
// partial folder and ZIP (".<name>.palvatrenook-<pid>-<32 hex>.partial" and
// ".zip.partial"), and, when it was stopped after moving them into place
// but before its reply, the export folder and ZIP under their final names.
//
// After a failed run the host removes, through the folder's descriptor and
// never through a link, entries of this user last changed while the child
// lived (a pid comes round again):
// - hidden partials with the child's pid that were not there before the run;
// - the final ZIP when it was not there before and is the same file as a
//   hidden ZIP of this child (the engine links it into place and removes the
//   hidden name last), or, for a delivery that asked for a ZIP, when the
//   final folder is proven this run's and no hidden ZIP of the child is left;
// - for a delivery, the final folder when it was not there before and holds
//   exactly the delivered PDF, byte for byte the temporary PDF of the
//   request, and an "attachments" folder of plain files.
// Anything else, whatever its name, stays: a user's file can never be taken.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/directory_fd.h"
#include "python_runtime/consumer_export_delivery.h"
#include "python_runtime/consumer_share_zip.h"
#include "python_runtime/engine_leftovers.h"

namespace pv::consumer_commands {

class DeliveryLeftovers : public python_runtime::EngineLeftovers {
  public:
    // Taken after the request has passed the host's checks and before the
    // engine runs; null when the folder cannot be opened or listed.
    static std::shared_ptr<DeliveryLeftovers> before_delivery(
        const python_runtime::DeliverConsumerExportRequest& request);
    static std::shared_ptr<DeliveryLeftovers> before_share_zip(
        const python_runtime::CreateConsumerShareZipRequest& request);
    // What record() wrote, for a start-up sweep; null when it cannot be read
    // or the folder cannot be opened.
    static std::shared_ptr<DeliveryLeftovers> from_record(const nlohmann::json& record);

    nlohmann::json record() const override;

  protected:
    void remove_of(pid_t pid, const python_runtime::TakeAway& take_away) const override;

  private:
    struct Delivery {
        std::string pdf_filename;
        std::string temp_pdf;
        bool make_zip = false;
    };
    DeliveryLeftovers(directory_fd::DirectoryFd parent, std::string parent_path,
                      std::string final_name, std::optional<Delivery> delivery,
                      std::set<std::string> before)
        : parent_(std::move(parent)),
          parent_path_(std::move(parent_path)),
          final_name_(std::move(final_name)),
          delivery_(std::move(delivery)),
          before_(std::move(before)) {}
    static std::shared_ptr<DeliveryLeftovers> before_run(const std::string& parent,
                                                         const std::string& final_name,
                                                         std::optional<Delivery> delivery);
    bool folder_is_this_delivery() const;
    // dir_fd/name is this user's and was last changed while the child lived.
    bool childs_own(int dir_fd, const std::string& name) const;

    directory_fd::DirectoryFd parent_;
    std::string parent_path_;  // as the request gave it (canonical)
    std::string final_name_;   // the export folder's name
    std::optional<Delivery> delivery_;
    std::set<std::string> before_;  // the partial and final names there before the run
};

}  // namespace pv::consumer_commands
