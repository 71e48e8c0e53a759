// The component's calls with real keys, requests, certificates and revocation lists, the store
// closed and reopened between the steps.
#include <atomic>
#include <functional>
#include <thread>

#include "PkiFixture.h"
#include "PkiStore.h"
#include "StoreCheck.h"
#include "velRevocationList.h"

namespace {

using namespace std::string_literals;

TEST_F(PkiTest, ARequestStaysOpenAcrossReopensAndMovesToItsFinalReference) {
    const auto request = createRequest("secret", "keytype=RSA");
    const SpkiOwner spki(NETSCAPE_SPKI_b64_decode(textOfRequest(request.get()).c_str(), -1));
    ASSERT_TRUE(spki);
    const KeyOwner key(NETSCAPE_SPKI_get_pubkey(spki.get()));
    EXPECT_EQ(NETSCAPE_SPKI_verify(spki.get(), key.get()), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(spki->spkac->challenge->data)), "c-1");

    ASSERT_EQ(pki->AddRequest(request.get(), toBstr("1700000000").get()), S_OK);
    // Keys and open requests are the owner's alone, in the store and in its companions.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(static_cast<int>(std::filesystem::status(storePath() + suffix).permissions()),
                  0600);
    }
    reopen();
    EXPECT_EQ(openReferences(), std::vector<std::string>{"1700000000"});
    ASSERT_EQ(pki->AddRequest(request.get(), toBstr("4711").get()), S_OK);
    reopen();
    EXPECT_EQ(openReferences(), std::vector<std::string>{"4711"});
}

TEST_F(PkiTest, AnIssuedCertificateIsImportedUnderEachLabelAndItsKeyExportedUnderItsPassword) {
    const auto pkcs7Of = [&](X509* issued) {
        std::ofstream(path("both.pem")) << certificatePem(s_ca) << certificatePem(issued);
        return openssl("crl2pkcs7 -nocrl -outform DER -certfile " + path("both.pem"));
    };
    long serial = 0x100;  // three digits: the serials' bytes begin with a zero half
    // Each label as the reference of the import; the last with none, to find it by its key.
    for (const std::string reference : {"CERTIFICATE", "X509 CRL", "PKCS7", ""}) {
        SCOPED_TRACE(reference);
        const std::string label = reference.empty() ? "CERTIFICATE" : reference;
        const auto request = createRequest("secret");
        ASSERT_EQ(pki->AddRequest(request.get(), toBstr(label).get()), S_OK);
        const X509Owner issued = issue(textOfRequest(request.get()), ++serial);
        const std::string file =
            writePem("data.pem", label,
                     label == "PKCS7" ? pkcs7Of(issued.get()) : certificateDer(issued.get()));
        // The last is imported by the object that made its key, which knows the password.
        if (!reference.empty()) reopen();
        velcom::ComPtr<ISMPrivateKeyInfrastructureEx> extended;
        ASSERT_EQ(pki.as(extended), S_OK);
        LONG id = 0;
        for (const char* password : {"wrong", "secret"}) {
            BSTR given = toBstr(password).detach();
            EXPECT_EQ(extended->ImportRequestedCertificate2(toBstr(file).get(),
                                                            toBstr(reference).get(), &given, &id),
                      password[0] == 'w' ? E_ACCESSDENIED : S_OK);
            SysFreeString(given);
        }
        EXPECT_EQ(openReferences(), std::vector<std::string>{});
        reopen();

        EXPECT_EQ(storedCertificate(id),
                  std::pair(hex(serial), toBase64(certificateDer(issued.get()))));

        velcom::ComPtr<ISMAsymKey> key;
        ASSERT_EQ(pki->FindKey(id, key.put()), S_OK);
        EXPECT_EQ(key->Decrypt(toBstr("wrong").get()), E_ACCESSDENIED);
        EXPECT_NE(lastError().find("password"), std::string::npos) << lastError();
        EXPECT_EQ(exportedKeyMatches(id, "secret", issued.get()), 1);

        velcom::Variant ids;
        ids.get()->vt = VT_I4;
        ids.get()->lVal = id;
        ASSERT_EQ(
            pki->Export2(toBstr(path("cert.pem")).get(), SMFormatX509, SMEncodingPEM, *ids.get()),
            S_OK);
        std::ifstream written(path("cert.pem"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}),
                  certificatePem(issued.get()));
    }
}

TEST_F(PkiTest, ABadImportIsAClearErrorAndLeavesTheRequestOpen) {
    const auto request = createRequest("secret");
    ASSERT_EQ(pki->AddRequest(request.get(), toBstr("4711").get()), S_OK);
    const auto other = createRequest("secret");
    const X509Owner foreign = issue(textOfRequest(other.get()), 5);
    const std::string foreignFile =
        writePem("other.pem", "CERTIFICATE", certificateDer(foreign.get()));
    const std::tuple<std::string, const char*, const char*> rows[] = {
        {foreignFile, "4711", "no certificate in the file is for the key"},
        {foreignFile, "", "no certificate in the file is for the key"},
        {foreignFile, "999", "no request is open"},
        {path("missing.pem"), "4711", "opening the file"},
        {writePem("junk.pem", "CERTIFICATE", "junk"), "4711", "CERTIFICATE"},
    };
    for (const auto& [file, reference, reason] : rows) {
        SCOPED_TRACE(file + " for " + reference);
        LONG id = 0;
        EXPECT_TRUE(FAILED(
            pki->ImportRequestedCertificate(toBstr(file).get(), toBstr(reference).get(), &id)));
        EXPECT_NE(lastError().find(reason), std::string::npos) << lastError();
        EXPECT_EQ(openReferences(), std::vector<std::string>{"4711"});
    }
}

TEST_F(PkiTest, LoadedRevocationListsAndRevokeChangeWhatVerifyAndFindReport) {
    const auto requestA = createRequest("a"), requestB = createRequest("b");
    const X509Owner first = issue(textOfRequest(requestA.get()), 21);
    const X509Owner second = issue(textOfRequest(requestB.get()), 22);
    const X509Owner expired = issue(textOfRequest(requestB.get()), 23, -1);
    std::ofstream(path("all.pem")) << certificatePem(s_ca) << certificatePem(first.get())
                                   << certificatePem(second.get()) << certificatePem(expired.get());
    EXPECT_EQ(importFile(path("all.pem")), S_OK);
    reopen();

    const auto statusOf = [&](X509* certificate) {
        std::ofstream(path("one.pem")) << certificatePem(certificate);
        velcom::ComPtr<ISMCertificateList> loaded;
        velcom::ComPtr<ISMCRLList> none;
        EXPECT_EQ(pki->Load(toBstr(path("one.pem")).get(), loaded.put(), none.put()), S_OK);
        velcom::ComPtr<ISMCertificate> item;
        EXPECT_EQ(loaded->get_Item(0, item.put()), S_OK);
        CertStatus status = SMStatusUnknown;
        EXPECT_EQ(pki->Verify(item.get(), 0, &status), S_OK);
        return status;
    };
    EXPECT_EQ(statusOf(first.get()), SMStatusActive);
    EXPECT_EQ(statusOf(expired.get()), SMStatusExpired);

    EXPECT_EQ(importFile(writePem("crl.pem", "X509 CRL", revocationList(21))), S_OK);
    reopen();
    EXPECT_EQ(statusOf(first.get()), SMStatusRevoked);
    EXPECT_EQ(statusOf(second.get()), SMStatusActive);

    BSTR name = toBstr("Eva Muster").detach();
    CertStatus active = SMStatusActive;
    velcom::ComPtr<ISMCertificateList> found;
    ASSERT_EQ(pki->Find(nullptr, &active, nullptr, nullptr, &name, nullptr, nullptr, found.put()),
              S_OK);
    LONG count = 0;
    EXPECT_EQ(found->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    // A serial as people write it: leading zeros, any case.
    BSTR serial = toBstr("0016").detach();
    velcom::ComPtr<ISMCertificateList> bySerial;
    EXPECT_EQ(
        pki->Find(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &serial, bySerial.put()),
        S_OK);
    SysFreeString(serial);
    LONG serialCount = 0;
    EXPECT_EQ(bySerial->get_Count(&serialCount), S_OK);
    EXPECT_EQ(serialCount, 1);
    velcom::ComPtr<ISMCertificate> stillActive;
    ASSERT_EQ(found->get_Item(0, stillActive.put()), S_OK);
    ASSERT_EQ(pki->Revoke(stillActive.get()), S_OK);
    reopen();
    EXPECT_EQ(pki->Find(nullptr, &active, nullptr, nullptr, &name, nullptr, nullptr, found.put()),
              S_OK);
    EXPECT_EQ(found->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    SysFreeString(name);
}

TEST_F(PkiTest, TheTrustAnchorGuardsImportsAndWhatItVouchesForIsWrittenUnderStrongProtection) {
    velcom::ComPtr<ISMCertificate> anchor;
    EXPECT_EQ(pkiStore->GetTrustAnchor(anchor.put()), S_FALSE);
    const std::string pem = writePem("ca.pem", "CERTIFICATE", certificateDer(s_ca));
    std::ofstream(path("ca.der"), std::ios::binary) << certificateDer(s_ca);
    const std::string shown = openssl("x509 -noout -fingerprint -sha256 -in " + pem);
    const auto setAnchor = [&](const std::string& file, const std::string& fingerprint) {
        return pkiStore->SetTrustAnchor(toBstr(file).get(), toBstr(fingerprint).get());
    };
    EXPECT_EQ(setAnchor(pem, "SHA256:" + std::string(64, 'A')), VELPKI_E_FINGERPRINT);
    EXPECT_EQ(setAnchor(pem, "SHA256:12"), E_INVALIDARG);
    EXPECT_EQ(setAnchor(path("ca.der"), "sha256:" + shown.substr(shown.find('=') + 1, 95)), S_OK);
    ASSERT_EQ(pkiStore->GetTrustAnchor(anchor.put()), S_OK);
    EXPECT_EQ(CvelCertificate::own(anchor.get())->id(), 0);

    const auto request = createRequest("secret");
    ASSERT_EQ(pki->AddRequest(request.get(), toBstr("R1").get()), S_OK);
    LONG id = 0;
    const long serial = 0x51D75C5F11CB5CA;  // its bytes begin with a zero half
    const X509Owner genuine = issue(textOfRequest(request.get()), serial);
    const X509Owner foreign = issue(textOfRequest(request.get()), 7, 365, s_foreign.get());
    const std::string foreignFile = writePem("f.pem", "CERTIFICATE", certificateDer(foreign.get()));
    std::ofstream(path("chain.pem")) << certificatePem(s_ca) << certificatePem(genuine.get());
    // What is imported, for the open request or not, its result and then the counts of open
    // requests, revocation lists, certificates and revoked ones.
    const std::tuple<const char*, bool, std::string, HRESULT, const char*> rows[] = {
        {"foreign for the request", true, foreignFile, VELPKI_E_UNTRUSTED, "1000; "},
        {"the chain for the request", true, path("chain.pem"), S_OK, "0020; "},
        {"foreign", false, foreignFile, VELPKI_E_UNTRUSTED, "0020; "},
        {"list signed by another key", false,
         writePem("f.crl", "X509 CRL", revocationList(serial, std::time(nullptr), s_foreign.get())),
         VELPKI_E_BAD_SIGNATURE, "0020; "},
        {"expired list", false,
         writePem("old.crl", "X509 CRL", revocationList(serial, std::time(nullptr) - 8 * 86400)),
         VELPKI_E_EXPIRED, "0020; "},
        {"the authority's list", false, writePem("crl.pem", "X509 CRL", revocationList(serial)),
         S_OK, "0121; "},
    };
    for (const auto& [what, requested, file, expected, state] : rows) {
        SCOPED_TRACE(what);
        EXPECT_EQ(requested
                      ? pki->ImportRequestedCertificate(toBstr(file).get(), toBstr("R1").get(), &id)
                      : importFile(file),
                  expected)
            << lastError();
        EXPECT_EQ(
            firstAnswers(storePath(), {"SELECT (SELECT COUNT(*) FROM requests WHERE NOT closed) "
                                       "|| (SELECT COUNT(*) FROM revocation_lists) || "
                                       "COUNT(*) || COUNT(NULLIF(revoked, 0)) FROM certificates"}),
            state);
    }
    // The entries' serials in the authority's form, without the leading zero of the bytes.
    const auto list = CvelRevocationList::make(revocationListFromDer(revocationList(serial)));
    velcom::Bstr date, entry;
    EXPECT_EQ(list->GetEntry(0, date.put(), entry.put()), S_OK);
    EXPECT_EQ(toAnsi(entry.get()), "51D75C5F11CB5CA");

    // Keys and bundles are written owner only, under 600,000 iterations of PBKDF2-HMAC-SHA256.
    EXPECT_EQ(exportedKeyMatches(id, "secret", genuine.get()), 1);
    const std::string key = path("key.pem");
    const std::string derivation = openssl("asn1parse -in " + key);
    for (const char* part : {":0927C0\n" /* 600,000 */, ":hmacWithSHA256\n"})
        EXPECT_NE(derivation.find(part), std::string::npos) << part << derivation;

    // A key as written before, under 2,048 iterations, opens.
    const std::string old =
        openssl("pkcs8 -topk8 -iter 2048 -passin pass:export -passout pass:old -in " + key);
    EXPECT_TRUE(EVP_PKEY_eq(decryptKey(old, "old").get(), X509_get0_pubkey(genuine.get())));

    velcom::ComPtr<ISMAsymKey> opened;
    ASSERT_EQ(pki->FindKey(id, opened.put()), S_OK);
    ASSERT_EQ(opened->Decrypt(toBstr("secret").get()), S_OK);
    std::filesystem::permissions(key, std::filesystem::perms::all);
    const auto exportKey = [&](FileFormat format) {  // with no password
        return pki->ExportKey(toBstr(key).get(), nullptr, format, SMEncodingPEM, opened.get());
    };
    EXPECT_EQ(exportKey(SMFormatRawKey), E_INVALIDARG);
    ASSERT_EQ(exportKey(SMFormatPKCS8), S_OK);
    EXPECT_EQ(openssl("pkey -in " + key).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    velcom::ComPtr<ISMCertificate> certificate;
    ASSERT_EQ(pki->GetCertificate(id, certificate.put()), S_OK);
    ASSERT_EQ(pki->Delete2(id + 1), S_OK);  // the anchor, stored after it from the chain file
    ASSERT_EQ(pki->ExportPKCS12(toBstr(path("id.p12")).get(), toBstr("p12").get(),
                                certificate.get(), opened.get(), 1),
              S_OK);
    for (const std::string& name : {key, path("id.p12")})
        EXPECT_EQ(static_cast<int>(std::filesystem::status(name).permissions()), 0600) << name;
    // The bundle holds the anchor as the chain, and reads without OpenSSL's legacy provider.
    const std::string info = openssl("pkcs12 -info -nokeys -passin pass:p12 -in " + path("id.p12"));
    for (const std::string& part :
         {"MAC: sha256, Iteration 600000\n"s, certificatePem(s_ca),
          "AES-256-CBC, Iteration 600000, PRF hmacWithSHA256\nCertificate bag"s,
          "Keybag: PBES2, PBKDF2, AES-256-CBC, Iteration 600000, PRF hmacWithSHA256"s})
        EXPECT_NE(info.find(part), std::string::npos) << part << info;
}

// Each system's class answers through the same checks: no place for a result, nothing to work
// on or a call it cannot serve is refused before any work, with the reason.
TEST_F(PkiTest, MethodsRefuseWhatTheyCannotUseBeforeAnyWork) {
    const auto request = createRequest("secret");
    const auto idArray = [](ULONG count) {
        velcom::Variant ids;
        ids.put()->vt = VT_ARRAY | VT_I4;
        ids.get()->parray = SafeArrayCreateVector(VT_I4, 0, count);
        return ids;
    };
    const velcom::Variant none = idArray(0), two = idArray(2);
    velcom::ComPtr<ISMCertificateList> certificates;
    void* unknown = nullptr;
    const BSTR file = toBstr(path("refused.pem")).detach();
    const std::tuple<const char*, std::function<HRESULT()>, HRESULT, const char*> rows[] = {
        {"CreateCertificateList", [&] { return pki->CreateCertificateList(nullptr); }, E_POINTER,
         "no place"},
        {"FindKey", [&] { return pki->FindKey(1, nullptr); }, E_POINTER, "no place"},
        {"Verify2", [&] { return pki->Verify2(1, 0, nullptr); }, E_POINTER, "no place"},
        {"GetOpenRequests", [&] { return pki->GetOpenRequests(nullptr); }, E_POINTER, "no place"},
        {"LoadPKCS12", [&] { return pki->LoadPKCS12(file, file, certificates.put(), nullptr); },
         E_POINTER, "no place"},
        {"GetTrustAnchor", [&] { return pkiStore->GetTrustAnchor(nullptr); }, E_POINTER,
         "no place"},
        {"CreateAuthenticator",
         [&] { return pkiStore->CreateAuthenticator(toBstr("k").get(), nullptr); }, E_POINTER,
         "no place"},
        {"AddRequest", [&] { return pki->AddRequest(request.get(), toBstr("").get()); },
         E_INVALIDARG, "no reference"},
        {"Export2 of nothing",
         [&] { return pki->Export2(file, SMFormatX509, SMEncodingPEM, *none.get()); }, E_INVALIDARG,
         "no certificate to export"},
        {"Export2 of two as DER",
         [&] { return pki->Export2(file, SMFormatX509, SMEncodingDER, *two.get()); }, E_INVALIDARG,
         "one certificate"},
        {"QueryInterface", [&] { return pki->QueryInterface(IID_IClassFactory, &unknown); },
         E_NOINTERFACE, ""},
    };
    for (const auto& [name, call, result, reason] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), result);
        if (*reason != '\0') {
            const std::string error = lastError();
            EXPECT_NE(error.find(reason), std::string::npos) << error;
        }
    }
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(openReferences(), std::vector<std::string>{});
    SysFreeString(file);
}

TEST_F(PkiTest, RequestsGetTheObjectsKeyTypeUnlessTheirAttributeNamesOneAndAreForgottenOrScoped) {
    EXPECT_EQ(pkiStore->put_KeyType(toBstr("dsa").get()), E_INVALIDARG);
    const std::tuple<const char*, const char*, int, LONG> types[] = {
        {"rsa2048", "", EVP_PKEY_RSA, 2048},
        {"RSA3072", "", EVP_PKEY_RSA, 3072},
        {"rsa4096", "", EVP_PKEY_RSA, 4096},
        {"ec-p256", "", EVP_PKEY_EC, 256},
        {"Rsa2048", "keytype=EC-P384", EVP_PKEY_EC, 384},
        {"ec-p256", "keytype=RSA", EVP_PKEY_RSA, 2048}};
    long serial = 60;
    for (const auto& [type, attribute, algorithm, bits] : types) {
        SCOPED_TRACE(std::string(type) + " " + attribute);
        ASSERT_EQ(pkiStore->put_KeyType(toBstr(type).get()), S_OK);
        const auto request = createRequest("k", attribute);
        ASSERT_EQ(pki->AddRequest(request.get(), toBstr(type).get()), S_OK);
        const auto made = CvelCertificate::make(issue(textOfRequest(request.get()), ++serial), 0);
        LONG length = 0;
        EXPECT_EQ(made->get_KeyLength(&length), S_OK);
        EXPECT_EQ(std::pair(EVP_PKEY_get_base_id(X509_get0_pubkey(made->certificate())), length),
                  std::pair(algorithm, bits));
    }
    // The scope, the reference forgotten then, and what GetOpenRequests answers.
    const std::tuple<const char*, const char*, HRESULT, std::vector<std::string>> rows[] = {
        {"rsa4096", "", S_OK, {"rsa4096"}},
        {"C", "", S_OK, {}},
        {"rsa4096", "rsa4096", S_OK, {}},
        {"", "rsa4096", E_INVALIDARG, {"rsa2048", "RSA3072", "ec-p256", "Rsa2048"}},
    };
    for (const auto& [scope, forgotten, result, open] : rows) {
        SCOPED_TRACE(std::string(scope) + " " + forgotten);
        EXPECT_EQ(pkiStore->put_RequestScope(toBstr(scope).get()), S_OK);
        EXPECT_EQ(*forgotten == '\0' ? S_OK : pkiStore->ForgetRequest(toBstr(forgotten).get()),
                  result);
        EXPECT_EQ(openReferences(), open);
    }
    EXPECT_EQ(pkiStore->Open(toBstr(directory.string()).get()), E_FAIL);
    EXPECT_NE(lastError().find("Is a directory"), std::string::npos) << lastError();

    // The former form: no anchor, serials with the leading zeros of their bytes.
    firstAnswers(storePath(), {"DROP TABLE trust_anchor",
                               "INSERT INTO certificates(der, serial, common_name) "
                               "VALUES(x'00', '0A3F', '')",
                               "PRAGMA user_version = 0"});
    reopen();
    EXPECT_EQ(firstAnswers(storePath(), {"SELECT (SELECT COUNT(*) FROM requests) || ' ' || serial "
                                         "FROM certificates"}),
              "5 A3F; ");
}

// Hosts that start together open the same new store at once: each must get it, whole.
TEST_F(PkiTest, ConnectionsOpeningANewStoreAtOnceAllGetIt) {
    for (int round = 0; round < 20; ++round) {
        const std::string path = (directory / ("new" + std::to_string(round) + ".db")).string();
        std::atomic<int> opened{0};
        std::vector<std::thread> hosts;
        for (int host = 0; host < 8; ++host)
            hosts.emplace_back([&] {
                try {
                    PkiStore store(path);
                    store.openReferences();
                    ++opened;
                } catch (const std::exception& failure) {
                    ADD_FAILURE() << failure.what();
                }
            });
        for (std::thread& host : hosts) host.join();
        ASSERT_EQ(opened, 8) << "round " << round;
    }
}

}  // namespace
