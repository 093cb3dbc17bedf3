/*
 * Reads the firewall's state for the profiles in force. ReadFirewall starts COM, creates the
 * policy object and hands it to ReadFirewallPolicy, which asks for each setting; a failure before
 * that point leaves only a text in unavailable.
 */
#if !defined(_WIN32)
#error "win/doctor_firewall.cpp reads Windows' firewall"
#endif

// Windows' firewall through its COM object (INetFwPolicy2). Each setting that the object
// does not answer stays unknown, so that the check can say what it was not told.
#include <objbase.h>

#include <cstdio>

#include "win/doctor_system.h"

namespace fpdcli {

namespace {

// The value counts only if the call succeeded. It is compared with VARIANT_FALSE because
// VARIANT_TRUE is -1, not 1.
std::optional<bool> Flag(HRESULT result, VARIANT_BOOL value) {
    if (FAILED(result)) return std::nullopt;
    return value != VARIANT_FALSE;
}

// The code is printed as eight hex digits, the usual form of an HRESULT: access denied reads
// 0x80070005.
std::string HresultText(const char* what, HRESULT result) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: 0x%08lx", what, static_cast<unsigned long>(result));
    return text;
}

}  // namespace

// The policy is borrowed: the caller keeps its reference and releases it.
FirewallReading ReadFirewallPolicy(INetFwPolicy2* policy) {
    FirewallReading reading;
    LONG current = 0;
    const HRESULT result = policy->get_CurrentProfileTypes(&current);
    if (FAILED(result)) {
        reading.unavailable = HresultText("the profile in force is not told", result);
        return reading;
    }
    reading.currentProfiles = current;
    for (const long profile : {kFirewallDomain, kFirewallPrivate, kFirewallPublic}) {
        // The value is a bit mask, since networks of different kinds can be connected at once; two
        // bits set give two entries in profiles.
        if ((current & profile) == 0) continue;
        const auto type = static_cast<NET_FW_PROFILE_TYPE2>(profile);
        FirewallProfileState state;
        state.profile = profile;
        // The call is made before its value is read: as an argument beside it, the value
        // could be copied first.
        VARIANT_BOOL value = VARIANT_FALSE;
        HRESULT answer = policy->get_FirewallEnabled(type, &value);
        state.enabled = Flag(answer, value);
        value = VARIANT_FALSE;
        answer = policy->get_BlockAllInboundTraffic(type, &value);
        state.blockAllInbound = Flag(answer, value);
        value = VARIANT_FALSE;
        answer = policy->get_UnicastResponsesToMulticastBroadcastDisabled(type, &value);
        state.unicastResponsesBlocked = Flag(answer, value);
        NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
        // On failure the field is left as it was constructed, so the BLOCK set above is never
        // reported as an answer.
        if (SUCCEEDED(policy->get_DefaultInboundAction(type, &action)))
            state.inboundAllowedByDefault = action == NET_FW_ACTION_ALLOW;
        reading.profiles.push_back(state);
    }
    return reading;
}

FirewallReading ReadFirewall() {
    FirewallReading reading;
    const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // RPC_E_CHANGED_MODE means this thread already runs COM in another mode. COM is usable then,
    // so the reading goes on.
    if (FAILED(started) && started != RPC_E_CHANGED_MODE) {
        reading.unavailable = HresultText("COM cannot be started", started);
        return reading;
    }
    INetFwPolicy2* policy = nullptr;
    const HRESULT made = CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER,
                                          __uuidof(INetFwPolicy2),
                                          reinterpret_cast<void**>(&policy));
    if (FAILED(made) || policy == nullptr) {
        reading.unavailable = HresultText("the firewall's API is not available", made);
    } else {
        reading = ReadFirewallPolicy(policy);
        // The object must be released before COM is shut down below.
        policy->Release();
    }
    // Only a successful start is balanced, S_FALSE (already started) included. After
    // RPC_E_CHANGED_MODE an uninitialize would undo somebody else's start.
    if (SUCCEEDED(started)) CoUninitialize();
    return reading;
}

}  // namespace fpdcli
