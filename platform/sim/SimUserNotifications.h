#pragma once

#include <vector>

#include "platform/UserNotificationCenter.h"

namespace halterby::sim {

/// A notification center that remembers the user's answer, as the system does. Completions
/// run before the calls return.
class SimUserNotifications final : public UserNotificationCenter {
public:
    void getAuthorizationStatus(std::function<void(NotificationAuthorization)> completion) override {
        ++statusQueries;
        completion(status);
    }
    void requestAuthorization(std::function<void(bool)> completion) override {
        ++authorizationRequests;
        status = userAgrees ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
        completion(userAgrees);
    }
    void add(const UserNotificationRequest& request) override { added.push_back(request); }

    NotificationAuthorization status = NotificationAuthorization::notDetermined;
    bool userAgrees = true;
    int statusQueries = 0;
    int authorizationRequests = 0;
    std::vector<UserNotificationRequest> added;
};

}  // namespace halterby::sim
