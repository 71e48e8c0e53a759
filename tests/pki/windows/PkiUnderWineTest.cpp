// velPKI.dll beside the test program as Windows sees it under Wine: keys in rsaenh's containers,
// certificates in the user's store, open requests kept across objects, the trust anchor and
// registration with regsvr32.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <velPKI/velPKI.h>

#include "CryptText.h"
#include "TestAuthority.h"
#include "UserStores.h"
#include "inproc/RegistryKey.h"
#include "support/DispatchStub.h"
#include "text/AnsiText.h"

namespace {

struct LibraryFree {
    void operator()(HMODULE library) const { FreeLibrary(library); }
};

std::string errorDescription() {
    velcom::ComPtr<IErrorInfo> info;
    velcom::Bstr description;
    if (GetErrorInfo(0, info.put()) == S_OK) info->GetDescription(description.put());
    return toAnsi(description.get());
}

std::vector<std::string> texts(const VARIANT& list) {
    std::vector<std::string> result;
    if (list.vt != (VT_ARRAY | VT_BSTR)) return result;
    const velcom::SafeArrayData<BSTR> data(list.parray);
    for (ULONG index = 0; index < list.parray->rgsabound[0].cElements; ++index)
        result.push_back(toAnsi(data.data()[index]));
    return result;
}

std::string fileText(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
        std::fclose(file);
    }
    return text;
}

std::string sha256Of(PCCERT_CONTEXT certificate) {
    BYTE digest[32];
    DWORD size = sizeof digest;
    CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, certificate->pbCertEncoded,
                          certificate->cbCertEncoded, digest, &size);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const BYTE octet : digest) text += {kHex[octet >> 4], kHex[octet & 0xF], ':'};
    text.pop_back();
    return text;
}

class PkiUnderWineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        deleteKeyTree(HKEY_CURRENT_USER, "Software\\velTesseraComm\\PKI");
        // Revocation lists of an earlier run's authorities of the same names would still count.
        const CertStore authorities(CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                                  CERT_SYSTEM_STORE_CURRENT_USER, L"CA"));
        ASSERT_TRUE(authorities);
        while (PCCRL_CONTEXT list = CertEnumCRLsInStore(authorities.get(), nullptr))
            ASSERT_TRUE(CertDeleteCRLFromStore(list));
        m_library.reset(LoadLibraryA("velPKI.dll"));
        ASSERT_NE(m_library, nullptr) << GetLastError();
        pki = newPki();
        ASSERT_TRUE(pki);
    }
    void TearDown() override {
        pki.reset();
        CoUninitialize();
    }

    velcom::ComPtr<ISMPrivateKeyInfrastructure> newPki() {
        const auto getClassObject =
            reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
                reinterpret_cast<void (*)()>(GetProcAddress(m_library.get(), "DllGetClassObject")));
        velcom::ComPtr<IClassFactory> factory;
        velcom::ComPtr<ISMPrivateKeyInfrastructure> made;
        if (getClassObject == nullptr ||
            FAILED(getClassObject(CLSID_velPKI, IID_IClassFactory, factory.putVoid())) ||
            FAILED(
                factory->CreateInstance(nullptr, IID_ISMPrivateKeyInfrastructure, made.putVoid())))
            made.reset();
        return made;
    }
    template <class Interface>
    static velcom::ComPtr<Interface> as(ISMPrivateKeyInfrastructure* object) {
        velcom::ComPtr<Interface> result;
        object->QueryInterface(velcom::uuidOf<Interface>(), result.putVoid());
        return result;
    }

    // A request of the key type under the password, added under reference; its SPKAC's text.
    HRESULT request(ISMPrivateKeyInfrastructure* object, const std::string& keyType,
                    const std::string& reference, std::string& spkac) {
        if (HRESULT set = as<IvelPKIStore>(object)->put_KeyType(toBstr(keyType).get()); FAILED(set))
            return set;
        velcom::Variant attributes = makeStringList({"challenge=c-1"});
        velcom::ComPtr<ISMRequest> made;
        HRESULT result = object->CreateRequest(SMRequestSPKAC, toBstr("secret").get(),
                                               *attributes.get(), made.put());
        if (FAILED(result)) return result;
        velcom::Variant text;
        made->AsBinaryString(1, text.put());
        const velcom::SafeArrayData<char> bytes(text.get()->parray);
        spkac.assign(bytes.data(), text.get()->parray->rgsabound[0].cElements);
        return object->AddRequest(made.get(), toBstr(reference).get());
    }
    std::vector<std::string> openRequests(ISMPrivateKeyInfrastructure* object) {
        velcom::Variant references;
        EXPECT_EQ(object->GetOpenRequests(references.put()), S_OK);
        return texts(*references.get());
    }

    std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFree> m_library;
    velcom::ComPtr<ISMPrivateKeyInfrastructure> pki;
};

// A request made by one object is open for the next, which imports its certificate into the
// user's store linked to the request's key; the key's password opens it there.
TEST_F(PkiUnderWineTest, RequestsSurviveANewObjectAndTheirCertificateIsLinkedToTheirKey) {
    const TestAuthority authority("velPKI Wine Test CA");
    struct Row {
        const char* keyType;
        HRESULT created;
        LONG bits;
    };
    const Row rows[] = {
        {"rsa2048", S_OK, 2048}, {"rsa3072", S_OK, 3072}, {"ec-p256", NTE_NOT_SUPPORTED, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keyType);
        const std::string reference = std::string("ref-") + row.keyType;
        std::string spkac;
        ASSERT_EQ(request(pki.get(), row.keyType, reference, spkac), row.created)
            << errorDescription();
        if (FAILED(row.created)) {
            EXPECT_NE(errorDescription().find("EC keys"), std::string::npos);
            continue;
        }
        const auto later = newPki();
        ASSERT_EQ(openRequests(later.get()), std::vector<std::string>{reference});
        const CertContext issued = authority.issue(spkac, row.keyType, "01AB");
        const std::string file = writePemFile(reference + ".pem", issued.get());
        LONG id = 0;
        BSTR password = SysAllocString(L"secret");
        ASSERT_EQ(as<ISMPrivateKeyInfrastructureEx>(later.get())
                      ->ImportRequestedCertificate2(toBstr(file).get(), toBstr(reference).get(),
                                                    &password, &id),
                  S_OK)
            << errorDescription();
        SysFreeString(password);
        EXPECT_TRUE(openRequests(later.get()).empty());

        velcom::ComPtr<ISMCertificate> stored;
        ASSERT_EQ(pki->GetCertificate(id, stored.put()), S_OK) << errorDescription();
        velcom::Bstr serial;
        LONG keyLength = 0;
        stored->get_Serial(serial.put());
        stored->get_KeyLength(&keyLength);
        EXPECT_EQ(toAnsi(serial.get()), "1AB");
        EXPECT_EQ(keyLength, row.bits);

        // The user's store holds it, linked to a container whose key is the certificate's.
        const CertContext inStore = storedCertificate(sha1Of(issued.get()));
        ASSERT_TRUE(inStore);
        HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
        DWORD keySpec = 0;
        BOOL free = FALSE;
        ASSERT_TRUE(
            CryptAcquireCertificatePrivateKey(inStore.get(), 0, nullptr, &key, &keySpec, &free));
        const CryptProvider provider(free ? key : 0);
        EXPECT_EQ(keySpec, static_cast<DWORD>(AT_KEYEXCHANGE));

        velcom::ComPtr<ISMAsymKey> privateKey;
        ASSERT_EQ(pki->FindKey(id, privateKey.put()), S_OK);
        LONG length = 0;
        EXPECT_EQ(privateKey->get_Length(&length), E_ACCESSDENIED);
        EXPECT_EQ(privateKey->Decrypt(toBstr("wrong").get()), E_ACCESSDENIED);
        ASSERT_EQ(privateKey->Decrypt(toBstr("secret").get()), S_OK);
        ASSERT_EQ(privateKey->get_Length(&length), S_OK);
        EXPECT_EQ(length, row.bits);

        // The open key goes into files other systems read, under its password.
        const std::string keyFile = file + ".key";
        ASSERT_EQ(pki->ExportKey(toBstr(keyFile).get(), toBstr("secret").get(), SMFormatRawKey,
                                 SMEncodingPEM, privateKey.get()),
                  S_OK)
            << errorDescription();
        EXPECT_TRUE(fileText(keyFile).starts_with("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
        const std::string bundle = file + ".p12";
        ASSERT_EQ(pki->ExportPKCS12(toBstr(bundle).get(), toBstr("secret").get(), stored.get(),
                                    privateKey.get(), 0),
                  S_OK)
            << errorDescription();
        for (const char* given : {"wrong", "secret"}) {
            velcom::ComPtr<ISMCertificateList> certificates;
            velcom::ComPtr<ISMKeyList> keys;
            const HRESULT loaded = pki->LoadPKCS12(toBstr(bundle).get(), toBstr(given).get(),
                                                   certificates.put(), keys.put());
            LONG count = 0;
            if (SUCCEEDED(loaded)) keys->get_Count(&count);
            EXPECT_EQ(std::make_pair(loaded, count),
                      std::string(given) == "secret"
                          ? std::make_pair(S_OK, 1L)
                          : std::make_pair(HRESULT_FROM_WIN32(ERROR_INVALID_PASSWORD), 0L));
        }

        const std::string exported = file + ".out";
        velcom::Variant ids;
        ids.get()->vt = VT_I4;
        ids.get()->lVal = id;
        ASSERT_EQ(pki->Export2(toBstr(exported).get(), SMFormatX509, SMEncodingPEM, *ids.get()),
                  S_OK);
        EXPECT_EQ(fileText(exported), fileText(file));

        CertStatus status = SMStatusAll;
        ASSERT_EQ(pki->Revoke(stored.get()), S_OK);
        ASSERT_EQ(pki->Verify2(id, 0, &status), S_OK);
        EXPECT_EQ(status, SMStatusRevoked);
        ASSERT_EQ(pki->Delete2(id), S_OK) << errorDescription();
        EXPECT_FALSE(storedCertificate(sha1Of(issued.get())));
        EXPECT_EQ(pki->GetCertificate(id, stored.put()), E_INVALIDARG);
    }
}

// What the component refuses, with the store as it was.
TEST_F(PkiUnderWineTest, WrongPasswordsReferencesAndFilesAreRefusedAndTheRequestStaysOpen) {
    const TestAuthority authority("velPKI Wine Test CA");
    std::string spkac;
    ASSERT_EQ(request(pki.get(), "rsa2048", "77", spkac), S_OK);
    const std::string issued =
        writePemFile("issued.pem", authority.issue(spkac, "Eva", "05").get());
    const std::string foreign = writePemFile("foreign.pem", authority.certificate());
    struct Row {
        const char* file;
        const char* reference;
        const char* password;
        HRESULT result;
    };
    const Row rows[] = {
        {issued.c_str(), "77", "wrong", E_ACCESSDENIED},
        {issued.c_str(), "78", "secret", E_INVALIDARG},
        {foreign.c_str(), "77", "secret", E_INVALIDARG},
        {"C:\\no\\such.pem", "77", "secret", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + row.reference + " " + row.password);
        const auto later = newPki();
        LONG id = 0;
        BSTR password = SysAllocString(
            std::wstring(row.password, row.password + std::strlen(row.password)).c_str());
        EXPECT_EQ(as<ISMPrivateKeyInfrastructureEx>(later.get())
                      ->ImportRequestedCertificate2(toBstr(row.file).get(),
                                                    toBstr(row.reference).get(), &password, &id),
                  row.result)
            << errorDescription();
        SysFreeString(password);
        EXPECT_EQ(openRequests(later.get()), std::vector<std::string>{"77"});
    }
    EXPECT_EQ(as<IvelPKIStore>(pki.get())->ForgetRequest(toBstr("78").get()), E_INVALIDARG);
    ASSERT_EQ(as<IvelPKIStore>(pki.get())->ForgetRequest(toBstr("77").get()), S_OK);
    EXPECT_TRUE(openRequests(pki.get()).empty());
}

// The anchor is kept only when its fingerprint is the one given; from then on a certificate of
// another authority is refused.
TEST_F(PkiUnderWineTest, TheTrustAnchorNeedsItsFingerprintAndRefusesOtherAuthorities) {
    const TestAuthority anchor("velPKI Wine Anchor");
    const TestAuthority other("velPKI Wine Other");
    const std::string anchorFile = writePemFile("anchor.pem", anchor.certificate());
    const auto store = as<IvelPKIStore>(pki.get());
    struct Row {
        std::string fingerprint;
        HRESULT result;
    };
    const Row rows[] = {{"SHA256:" + sha256Of(other.certificate()), VELPKI_E_FINGERPRINT},
                        {"not a fingerprint", E_INVALIDARG},
                        {"sha256:" + sha256Of(anchor.certificate()), S_OK}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fingerprint);
        velcom::ComPtr<ISMCertificate> kept;
        EXPECT_EQ(store->GetTrustAnchor(kept.put()), S_FALSE);
        EXPECT_EQ(store->SetTrustAnchor(toBstr(anchorFile).get(), toBstr(row.fingerprint).get()),
                  row.result)
            << errorDescription();
    }
    velcom::ComPtr<ISMCertificate> kept;
    ASSERT_EQ(store->GetTrustAnchor(kept.put()), S_OK);
    for (const TestAuthority* issuer : {&other, &anchor}) {
        std::string spkac;
        ASSERT_EQ(request(pki.get(), "rsa2048", "anchored", spkac), S_OK);
        const std::string file =
            writePemFile("anchored.pem", issuer->issue(spkac, "Eva", "07").get());
        LONG id = 0;
        EXPECT_EQ(
            pki->ImportRequestedCertificate(toBstr(file).get(), toBstr("anchored").get(), &id),
            issuer == &anchor ? S_OK : VELPKI_E_UNTRUSTED)
            << errorDescription();
    }
    // The anchor is the accepted certificate's issuer and vouches for it; the other authority,
    // neither stored nor the anchor, is unknown.
    CertType type = SMTypeOwn;
    velcom::ComPtr<ISMCertificateList> own, issuers, loaded;
    velcom::ComPtr<ISMCRLList> noLists;
    ASSERT_EQ(pki->Find(&type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, own.put()),
              S_OK);
    ASSERT_EQ(pki->Load(toBstr(writePemFile("other.pem", other.certificate())).get(), loaded.put(),
                        noLists.put()),
              S_OK);
    LONG count = 0;
    own->get_Count(&count);
    ASSERT_EQ(count, 1);
    velcom::ComPtr<ISMCertificate> accepted, unknown;
    own->get_Item(0, accepted.put());
    loaded->get_Item(0, unknown.put());
    for (const auto& [certificate, expected] :
         {std::pair{accepted.get(), SMStatusActive}, std::pair{kept.get(), SMStatusActive},
          std::pair{unknown.get(), SMStatusUnknownCA}}) {
        CertStatus status = SMStatusAll;
        ASSERT_EQ(pki->Verify(certificate, 0, &status), S_OK);
        EXPECT_EQ(status, expected);
    }
    ASSERT_EQ(pki->GetIssuer(accepted.get(), 0, issuers.put()), S_OK);
    issuers->get_Count(&count);
    EXPECT_EQ(count, 1);

    // The anchor's revocation list, imported, marks the certificate it names revoked.
    velcom::ComPtr<ISMCertificateList> noCertificates;
    velcom::ComPtr<ISMCRLList> lists;
    ASSERT_EQ(pki->Load(toBstr(anchor.revocationListFile("anchor.crl", "07")).get(),
                        noCertificates.put(), lists.put()),
              S_OK)
        << errorDescription();
    ASSERT_EQ(pki->Import(nullptr, lists.get()), S_OK) << errorDescription();
    CertStatus status = SMStatusAll;
    ASSERT_EQ(pki->Verify(accepted.get(), 0, &status), S_OK);
    EXPECT_EQ(status, SMStatusRevoked);
}

// regsvr32 registers the class under its ProgID so that a host creates it by name, and /u
// leaves no key of it behind.
TEST_F(PkiUnderWineTest, Regsvr32RegistersTheClassByNameAndUnregisteringLeavesNothing) {
    char module[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(m_library.get(), module, MAX_PATH), 0u);
    OLECHAR classText[40];
    StringFromGUID2(CLSID_velPKI, classText, 40);
    std::string classKey = "CLSID\\";
    for (const OLECHAR* c = classText; *c != 0; ++c) classKey += static_cast<char>(*c);
    struct Row {
        const char* options;
        bool registered;
    };
    for (const Row row : {Row{"/s", true}, Row{"/s /u", false}}) {
        SCOPED_TRACE(row.options);
        std::string command = std::string("regsvr32.exe ") + row.options + " \"" + module + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &process));
        WaitForSingleObject(process.hProcess, 60000);
        DWORD exitCode = 1;
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_EQ(exitCode, 0u);
        for (const std::string& key : {std::string(kVelPkiProgId), classKey}) {
            RegistryKey opened;
            EXPECT_EQ(RegistryKey::open(HKEY_CLASSES_ROOT, key, opened) == ERROR_SUCCESS,
                      row.registered)
                << key;
        }
        CLSID found{};
        EXPECT_EQ(CLSIDFromProgID(toBstr(kVelPkiProgId).get(), &found) == S_OK, row.registered);
        velcom::ComPtr<ISMPrivateKeyInfrastructure> byName;
        EXPECT_EQ(SUCCEEDED(CoCreateInstance(CLSID_velPKI, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_ISMPrivateKeyInfrastructure, byName.putVoid())),
                  row.registered);
    }
}

}  // namespace
