// RSA-2048 signing and two-key triple-DES throughput, for comparison with
// "openssl speed rsa2048 des-ede3" run by hand.
#include <benchmark/benchmark.h>

#include <memory>

#include "HBCISecByteBlockStream.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptRDH.h"

namespace {
// The key is generated on the first call and kept for the process. The benchmark calls this ahead
// of its loop, so key generation stays out of the measured time.
const HBCISecByteBlock& PrivateKey2048()
{
    static const HBCISecByteBlock key = [] {
        TempHBCISecByteBlockStream out(4096, 1024);
        // The bytes spell the public exponent 65537: 1 * 65536 + 0 * 256 + 1.
        const unsigned char e[] = {1, 0, 1};
        delete GenerateKeyRDH(HBCISecByteBlock(e, 3), out, 2048, true);
        return HBCISecByteBlock(*out.GetSecByteBlock());
    }();
    return key;
}

void BM_RSA2048SignPKCS1(benchmark::State& state)
{
    const HBCISecByteBlock& key = PrivateKey2048();
    HBCISecByteBlock hash{32u};
    for (auto _ : state) {
        // A new stream in each pass starts at the beginning of the key, whatever the last
        // signature consumed.
        HBCIReadStream in(key);
        std::unique_ptr<HBCISecByteBlock> signature(CreateSignatureRDH(18, hash, in, 3));
        benchmark::DoNotOptimize(signature->data());
    }
}
BENCHMARK(BM_RSA2048SignPKCS1)->Unit(benchmark::kMillisecond);

void BM_TripleDESEncrypt(benchmark::State& state)
{
    // Sixteen bytes make two 8-byte DES keys. The generated block is freed at the end of this
    // statement.
    const HBCISecByteBlock key{std::unique_ptr<HBCISecByteBlock>(NewDESKey())->data(), 16};
    HBCISecByteBlock plain{uint32_t(state.range(0))};
    for (auto _ : state) {
        std::unique_ptr<HBCISecByteBlock> cipher(EncryptDESEDE2(plain.data(), plain.size(), key));
        benchmark::DoNotOptimize(cipher->data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TripleDESEncrypt)->Arg(1024)->Arg(65536);
} // namespace
