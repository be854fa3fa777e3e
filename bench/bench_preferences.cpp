// Cost of one settings assignment: every set rewrites the preferences file
// atomically, so this is what a settings page pays per change.
#include "BenchSmoke.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_PreferencesSet(benchmark::State &state)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/preferences.json"));
    for (int i = 0; i < 20; ++i)
        defaults.setString(QStringLiteral("key%1").arg(i), QStringLiteral("value"));
    qint64 n = 0;
    for (auto _ : state)
        defaults.setInteger(QStringLiteral("pollingInterval"), ++n);
}
BENCHMARK(BM_PreferencesSet);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
