// The component's calls with real keys, requests, certificates and revocation lists, the store
// closed and reopened between the steps.
#include <openssl/pkcs7.h>

#include <atomic>
#include <functional>
#include <thread>

#include "PkiFixture.h"
#include "PkiStore.h"
#include "StoreCheck.h"

namespace {

TEST_F(PkiTest, ARequestStaysOpenAcrossReopensAndMovesToItsFinalReference) {
    const auto request = createRequest("secret", "keytype=RSA");
    const SpkiOwner spki(NETSCAPE_SPKI_b64_decode(textOfRequest(request.get()).c_str(), -1));
    ASSERT_TRUE(spki);
    const KeyOwner key(NETSCAPE_SPKI_get_pubkey(spki.get()));
    EXPECT_EQ(NETSCAPE_SPKI_verify(spki.get(), key.get()), 1);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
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
    const auto pkcs7Of = [](X509* issued) {
        const Pkcs7Owner bundle(PKCS7_new());
        PKCS7_set_type(bundle.get(), NID_pkcs7_signed);
        PKCS7_content_new(bundle.get(), NID_pkcs7_data);
        PKCS7_add_certificate(bundle.get(), s_ca);
        PKCS7_add_certificate(bundle.get(), issued);
        unsigned char* der = nullptr;
        const int length = i2d_PKCS7(bundle.get(), &der);
        std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
        OPENSSL_free(der);
        return bytes;
    };
    long serial = 100;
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
        reopen();
        velcom::ComPtr<ISMPrivateKeyInfrastructureEx> extended;
        ASSERT_EQ(pki.as(extended), S_OK);
        BSTR wrong = toBstr("wrong").detach();
        LONG id = 0;
        EXPECT_EQ(extended->ImportRequestedCertificate2(toBstr(file).get(), toBstr(reference).get(),
                                                        &wrong, &id),
                  E_ACCESSDENIED);
        SysFreeString(wrong);
        ASSERT_EQ(pki->ImportRequestedCertificate(toBstr(file).get(), toBstr(reference).get(), &id),
                  S_OK);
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
    const auto importAndReopen = [&](const std::string& file) {
        EXPECT_EQ(importFile(file), S_OK);
        reopen();
    };
    importAndReopen(path("all.pem"));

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

    importAndReopen(writePem("crl.pem", "X509 CRL", revocationList(21)));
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

TEST_F(PkiTest, WithATrustAnchorOnlyWhatItSignedIsImportedAndItsListsRevokeStoredCertificates) {
    const auto store = pkiStore();
    velcom::ComPtr<ISMCertificate> anchor;
    EXPECT_EQ(store->GetTrustAnchor(anchor.put()), S_FALSE);
    const std::string pem = writePem("ca.pem", "CERTIFICATE", certificateDer(s_ca));
    std::ofstream(path("ca.der"), std::ios::binary) << certificateDer(s_ca);
    const std::tuple<std::string, std::string, HRESULT> anchors[] = {
        {pem, fingerprintOf(s_foreign->certificate()), VELPKI_E_FINGERPRINT},
        {pem, "SHA256:12", E_INVALIDARG},
        {path("ca.der"), fingerprintOf(s_ca), S_OK},
    };
    for (const auto& [file, fingerprint, expected] : anchors)
        EXPECT_EQ(store->SetTrustAnchor(toBstr(file).get(), toBstr(fingerprint).get()), expected);
    ASSERT_EQ(store->GetTrustAnchor(anchor.put()), S_OK);
    velcom::Variant der;
    LONG id = -1;
    EXPECT_EQ(anchor->AsBinaryString(0, der.put()), S_OK);
    EXPECT_EQ(anchor->get_ID(&id), S_OK);
    EXPECT_EQ(std::pair(bytesOf(*der.get()), id), std::pair(certificateDer(s_ca), LONG{0}));

    const auto request = createRequest("secret");
    ASSERT_EQ(pki->AddRequest(request.get(), toBstr("R1").get()), S_OK);
    const long serial = 0x51D75C5F11CB5CA;  // its bytes begin with a zero half
    const X509Owner genuine = issue(textOfRequest(request.get()), serial);
    const X509Owner foreign = issue(textOfRequest(request.get()), 7, 365, s_foreign.get());
    const std::string foreignFile = writePem("f.pem", "CERTIFICATE", certificateDer(foreign.get()));
    std::ofstream(path("chain.pem")) << certificatePem(s_ca) << certificatePem(genuine.get());
    const auto requested = [&](const std::string& file) {
        return [&, file] {
            return pki->ImportRequestedCertificate(toBstr(file).get(), toBstr("R1").get(), &id);
        };
    };
    const auto imported = [&](const std::string& file) {
        return [&, file] { return importFile(file); };
    };
    const std::time_t now = std::time(nullptr);
    const std::tuple<const char*, std::function<HRESULT()>, HRESULT, const char*> rows[] = {
        {"foreign for the request", requested(foreignFile), VELPKI_E_UNTRUSTED, "1; 0; 0; 0; "},
        {"the chain for the request", requested(path("chain.pem")), S_OK, "0; 2; 0; 0; "},
        {"foreign", imported(foreignFile), VELPKI_E_UNTRUSTED, "0; 2; 0; 0; "},
        {"list signed by another key",
         imported(writePem("f.crl", "X509 CRL", revocationList(serial, now, s_foreign.get()))),
         VELPKI_E_BAD_SIGNATURE, "0; 2; 0; 0; "},
        {"expired list",
         imported(writePem("old.crl", "X509 CRL", revocationList(serial, now - 8 * 86400))),
         VELPKI_E_EXPIRED, "0; 2; 0; 0; "},
        {"the authority's list", imported(writePem("crl.pem", "X509 CRL", revocationList(serial))),
         S_OK, "0; 2; 1; 1; "},
    };
    for (const auto& [what, call, expected, state] : rows) {
        SCOPED_TRACE(what);
        EXPECT_EQ(call(), expected) << lastError();
        EXPECT_EQ(firstAnswers(storePath(), {"SELECT COUNT(*) FROM requests WHERE closed = 0",
                                             "SELECT COUNT(*) FROM certificates",
                                             "SELECT COUNT(*) FROM revocation_lists",
                                             "SELECT COUNT(*) FROM certificates WHERE revoked"}),
                  state);
    }
    // Serials in the authority's form, without the leading zero of the bytes.
    EXPECT_EQ(storedCertificate(id).first, "51D75C5F11CB5CA");
    velcom::ComPtr<ISMCertificateList> certificates;
    velcom::ComPtr<ISMCRLList> lists;
    velcom::ComPtr<ISMRevocationList> list;
    ASSERT_EQ(pki->Load(toBstr(path("crl.pem")).get(), certificates.put(), lists.put()), S_OK);
    ASSERT_EQ(lists->get_Item(0, list.put()), S_OK);
    velcom::Bstr date, entry;
    EXPECT_EQ(list->GetEntry(0, date.put(), entry.put()), S_OK);
    EXPECT_EQ(toAnsi(entry.get()), "51D75C5F11CB5CA");
}

TEST_F(PkiTest, RequestsGetTheObjectsKeyTypeUnlessTheirAttributeNamesOne) {
    const auto store = pkiStore();
    EXPECT_EQ(store->put_KeyType(toBstr("dsa").get()), E_INVALIDARG);
    const std::tuple<const char*, const char*, int, LONG> rows[] = {
        {"rsa2048", "", EVP_PKEY_RSA, 2048},
        {"RSA3072", "", EVP_PKEY_RSA, 3072},
        {"rsa4096", "", EVP_PKEY_RSA, 4096},
        {"ec-p256", "", EVP_PKEY_EC, 256},
        {"Ec-P384", "", EVP_PKEY_EC, 384},
        {"rsa2048", "keytype=ec-p384", EVP_PKEY_EC, 384},
        {"ec-p256", "keytype=RSA", EVP_PKEY_RSA, 2048},
    };
    long serial = 60;
    for (const auto& [type, attribute, algorithm, bits] : rows) {
        SCOPED_TRACE(std::string(type) + " " + attribute);
        ASSERT_EQ(store->put_KeyType(toBstr(type).get()), S_OK);
        const auto request = createRequest("k", attribute);
        const auto certificate =
            CvelCertificate::make(issue(textOfRequest(request.get()), ++serial), 0);
        LONG length = 0;
        EXPECT_EQ(certificate->get_KeyLength(&length), S_OK);
        EXPECT_EQ(
            std::pair(EVP_PKEY_get_base_id(X509_get0_pubkey(certificate->certificate())), length),
            std::pair(algorithm, bits));
    }
}

TEST_F(PkiTest, RequestsAreForgottenAndScopedAndAStoreOfTheFormerFormOpens) {
    const auto store = pkiStore();
    const auto first = createRequest("a"), second = createRequest("b");
    ASSERT_EQ(pki->AddRequest(first.get(), toBstr("A").get()), S_OK);
    ASSERT_EQ(pki->AddRequest(second.get(), toBstr("B").get()), S_OK);
    // The scope, the reference forgotten then, and what GetOpenRequests answers.
    const std::tuple<const char*, const char*, HRESULT, std::vector<std::string>> rows[] = {
        {"B", "", S_OK, {"B"}},
        {"C", "", S_OK, {}},
        {"B", "B", S_OK, {}},
        {"", "B", E_INVALIDARG, {"A"}},
    };
    for (const auto& [scope, forgotten, result, open] : rows) {
        SCOPED_TRACE(std::string(scope) + " " + forgotten);
        EXPECT_EQ(store->put_RequestScope(toBstr(scope).get()), S_OK);
        EXPECT_EQ(*forgotten == '\0' ? S_OK : store->ForgetRequest(toBstr(forgotten).get()),
                  result);
        EXPECT_EQ(openReferences(), open);
    }
    EXPECT_EQ(firstAnswers(storePath(), {"SELECT COUNT(*) FROM requests"}), "1; ");

    EXPECT_EQ(store->Open(toBstr(directory.string()).get()), E_FAIL);
    EXPECT_NE(lastError().find("Is a directory"), std::string::npos) << lastError();

    // The former form: no anchor, serials with the leading zeros of their bytes.
    const X509Owner issued = issue(textOfRequest(first.get()), 0xA3F);
    ASSERT_EQ(importFile(writePem("c.pem", "CERTIFICATE", certificateDer(issued.get()))), S_OK);
    firstAnswers(storePath(),
                 {"DROP TABLE trust_anchor", "UPDATE certificates SET serial = '0' || serial",
                  "PRAGMA user_version = 0"});
    reopen();
    velcom::ComPtr<ISMCertificate> anchor;
    EXPECT_EQ(pkiStore()->GetTrustAnchor(anchor.put()), S_FALSE);
    BSTR serial = toBstr("0a3f").detach();
    velcom::ComPtr<ISMCertificateList> found;
    LONG count = 0;
    EXPECT_EQ(pki->Find(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &serial, found.put()),
              S_OK);
    SysFreeString(serial);
    EXPECT_EQ(found->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(PkiTest, KeysAndBundlesAreWrittenOwnerOnlyUnderStrongProtectionAndOldKeysStillOpen) {
    ASSERT_EQ(pkiStore()->SetTrustAnchor(
                  toBstr(writePem("ca.pem", "CERTIFICATE", certificateDer(s_ca))).get(),
                  toBstr(fingerprintOf(s_ca)).get()),
              S_OK);
    const auto request = createRequest("secret");
    ASSERT_EQ(pki->AddRequest(request.get(), toBstr("R").get()), S_OK);
    const X509Owner issued = issue(textOfRequest(request.get()), 41);
    LONG id = 0;
    ASSERT_EQ(pki->ImportRequestedCertificate(
                  toBstr(writePem("c.pem", "CERTIFICATE", certificateDer(issued.get()))).get(),
                  toBstr("R").get(), &id),
              S_OK);
    EXPECT_EQ(exportedKeyMatches(id, "secret", issued.get()), 1);
    const auto fileText = [&](const char* name) {
        std::ifstream file(path(name));
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    EXPECT_EQ(derivationOf(fileText("key.pem")), "600000 hmacWithSHA256");

    // A key stored as before, under 2,048 iterations of PBKDF2-HMAC-SHA1.
    const BioOwner exported(BIO_new_file(path("key.pem").c_str(), "rb"));
    const KeyOwner key(
        PEM_read_bio_PrivateKey(exported.get(), nullptr, nullptr, const_cast<char*>("export")));
    const Pkcs8Owner info(EVP_PKEY2PKCS8(key.get()));
    const SigOwner old(
        PKCS8_encrypt(-1, EVP_aes_256_cbc(), "old", 3, nullptr, 0, 2048, info.get()));
    const BioOwner oldPem(BIO_new(BIO_s_mem()));
    ASSERT_EQ(PEM_write_bio_PKCS8(oldPem.get(), old.get()), 1);
    ASSERT_EQ(derivationOf(bioText(oldPem.get())), "2048 hmacWithSHA256");
    firstAnswers(storePath(), {("UPDATE certificates SET private_key = '" + bioText(oldPem.get()) +
                                "' WHERE id = " + std::to_string(id))
                                   .c_str()});
    EXPECT_EQ(exportedKeyMatches(id, "old", issued.get()), 1);

    velcom::ComPtr<ISMAsymKey> opened;
    ASSERT_EQ(pki->FindKey(id, opened.put()), S_OK);
    ASSERT_EQ(opened->Decrypt(toBstr("old").get()), S_OK);
    std::filesystem::permissions(path("key.pem"), std::filesystem::perms::all);
    EXPECT_EQ(pki->ExportKey(toBstr(path("key.pem")).get(), toBstr("").get(), SMFormatRawKey,
                             SMEncodingPEM, opened.get()),
              E_INVALIDARG);
    ASSERT_EQ(pki->ExportKey(toBstr(path("key.pem")).get(), toBstr("").get(), SMFormatPKCS8,
                             SMEncodingPEM, opened.get()),
              S_OK);
    EXPECT_EQ(fileText("key.pem").rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    velcom::ComPtr<ISMCertificate> certificate;
    ASSERT_EQ(pki->GetCertificate(id, certificate.put()), S_OK);
    ASSERT_EQ(pki->ExportPKCS12(toBstr(path("id.p12")).get(), toBstr("p12").get(),
                                certificate.get(), opened.get(), 1),
              S_OK);
    for (const char* name : {"key.pem", "id.p12"})
        EXPECT_EQ(static_cast<int>(std::filesystem::status(path(name)).permissions()), 0600)
            << name;
    const std::string command =
        "openssl pkcs12 -info -noout -passin pass:p12 -in " + path("id.p12") + " 2>&1";
    const std::unique_ptr<FILE, decltype(&pclose)> reading(popen(command.c_str(), "r"), &pclose);
    std::string info12;
    for (int c; (c = std::fgetc(reading.get())) != EOF;) info12 += static_cast<char>(c);
    EXPECT_NE(info12.find("MAC: sha256, Iteration 600000"), std::string::npos) << info12;
    EXPECT_NE(info12.find("PBES2, PBKDF2, AES-256-CBC, Iteration 600000, PRF hmacWithSHA256"),
              std::string::npos)
        << info12;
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
