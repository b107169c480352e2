/*
 * Stores, finds and removes login passwords in the Secret Service through libsecret's synchronous
 * calls. Each call first checks HaveKeychain, whose single probe per process decides whether the
 * service is used at all. It then builds the item's attributes from the key, converted from Mac
 * Roman to UTF-8, and releases the baton only around the blocking call. Temporary copies of a
 * secret are zeroed before they are freed.
 */
#include "settings/Keychain.h"

#include "platform/MacRoman.h"
#include "platform/Threads.h"

#include <libsecret/secret.h>

#include <cstring>
#include <mutex>
#include <string>

namespace {

SecretSchema const* Schema()
{
    // Static, so the pointer handed to libsecret stays valid for the whole run; the five
    // attributes match those passed with every call, and the entry with a null name ends the list.
    static SecretSchema const schema = {
        "org.fennelwright.CVSPassword",
        SECRET_SCHEMA_NONE,
        {
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"domain", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"object", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// A null CString converts to the empty string.
std::string Utf8(CString const& s)
{
    return s.IsNull() ? std::string() : MacRomanToUtf8(s.c_str());
}

// The key's attributes in the service's form.
struct SAttributes {
    // The strings are kept here because their c_str pointers go into the variadic libsecret calls
    // and must live until those return.
    explicit SAttributes(SKeychainKey const& key)
        : server(Utf8(key.host)), user(Utf8(key.user)), object(Utf8(key.path)), port(key.port)
    {
    }
    std::string server, user, object;
    int port;
};

// Wipes a std::string that held a secret.
void Wipe(std::string& s)
{
    // The bytes are zeroed in place before clear and shrink_to_fit let the buffer go.
    if (!s.empty())
        std::memset(s.data(), 0, s.size());
    s.clear();
    s.shrink_to_fit();
}

bool ProbeKeychain()
{
    StUnbatoned unbatoned;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        g_clear_error(&error);
        return false;
    }
    // Availability needs the default collection as well as a running service; any error is cleared
    // and both references are released.
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_clear_error(&error);
    const bool have = collection != nullptr;
    if (collection)
        g_object_unref(collection);
    g_object_unref(service);
    return have;
}

} // namespace

bool HaveKeychain()
{
    static std::once_flag once;
    static bool sHaveKeychain = false;
    // call_once runs the probe a single time even with concurrent callers; a service that starts
    // or stops later is not noticed.
    std::call_once(once, [] { sHaveKeychain = ProbeKeychain(); });
    return sHaveKeychain;
}

int KeychainFindPassword(SKeychainKey const& key, CString& password)
{
    // Cleared first, so every result but kKeychainOK leaves it empty.
    password.Clear();
    if (!HaveKeychain())
        return kKeychainUnavailable;
    const SAttributes a(key);
    GError* error = nullptr;
    gchar* found;
    {
        StUnbatoned unbatoned;
        found =
            secret_password_lookup_sync(Schema(), nullptr, &error, "server", a.server.c_str(), "domain", "CVS", "user",
                                        a.user.c_str(), "object", a.object.c_str(), "port", a.port, nullptr);
    }
    // An error counts as failure even if a secret came back, which is then freed unused.
    if (error) {
        g_clear_error(&error);
        if (found)
            secret_password_free(found);
        return kKeychainFailed;
    }
    if (!found)
        return kKeychainNotFound;
    // The secret is converted to Mac Roman, copied into password, and the converted copy zeroed.
    std::string text = Utf8ToMacRoman(found);
    secret_password_free(found); // zeroes the service's copy
    password = text.c_str();
    Wipe(text);
    return kKeychainOK;
}

int KeychainStorePassword(SKeychainKey const& key, CString const& label, CString const& password)
{
    if (!HaveKeychain())
        return kKeychainUnavailable;
    const SAttributes a(key);
    std::string secret = Utf8(password);
    const std::string name = Utf8(label);
    GError* error = nullptr;
    gboolean stored;
    {
        StUnbatoned unbatoned;
        stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, name.c_str(), secret.c_str(), nullptr,
                                            &error, "server", a.server.c_str(), "domain", "CVS", "user", a.user.c_str(),
                                            "object", a.object.c_str(), "port", a.port, nullptr);
    }
    Wipe(secret);
    // The error's details are dropped; only the boolean result decides.
    g_clear_error(&error);
    return stored ? kKeychainOK : kKeychainFailed;
}

int KeychainDeletePassword(SKeychainKey const& key)
{
    if (!HaveKeychain())
        return kKeychainUnavailable;
    const SAttributes a(key);
    GError* error = nullptr;
    gboolean removed;
    {
        StUnbatoned unbatoned;
        removed =
            secret_password_clear_sync(Schema(), nullptr, &error, "server", a.server.c_str(), "domain", "CVS", "user",
                                       a.user.c_str(), "object", a.object.c_str(), "port", a.port, nullptr);
    }
    if (error) {
        g_clear_error(&error);
        return kKeychainFailed;
    }
    // No error and nothing cleared means there was no such item.
    return removed ? kKeychainOK : kKeychainNotFound;
}
