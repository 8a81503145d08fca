// The dataset cache: filling from a lower cursor (in memory up to 5000 rows,
// spilled beyond), windows read back around the rows wanted, and private
// temporary files that leave nothing behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "ds_fixture.h"

namespace dsc_cache_test {

using namespace dst;

namespace {

// The descriptors of this process and the files they lead to.
std::map<std::string, std::string> OpenFiles()
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        files[e.path().filename().string()] = std::filesystem::read_symlink(e.path(), ec).string();
    }
    return files;
}

// Those whose file is deleted: the process may hold some of its own (the
// test runner, another test), so a test compares them before and after.
std::map<std::string, std::string> DeletedFiles()
{
    std::map<std::string, std::string> files = OpenFiles();
    std::erase_if(files, [](const auto& f) { return f.second.find("(deleted)") == std::string::npos; });
    return files;
}

// TMPDIR pointed at a fresh empty directory for the life of the object.
struct PrivateTmp {
    std::string dir;
    std::string old;
    bool had;
    PrivateTmp()
    {
        const char* t = getenv("TMPDIR");
        had = t != nullptr;
        if (had)
            old = t;
        std::string base = (t && *t) ? t : "/tmp";
        std::string templ = base + "/dsctest.XXXXXX";
        EXPECT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~PrivateTmp()
    {
        if (had)
            setenv("TMPDIR", old.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    size_t Entries() const
    {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(dir)) {
            (void)e;
            ++n;
        }
        return n;
    }
    // Descriptors of this process that lead into the directory.
    size_t OpenInDir() const
    {
        size_t n = 0;
        for (const auto& f : OpenFiles())
            n += f.second.rfind(dir, 0) == 0 ? 1 : 0;
        return n;
    }
};

struct CacheTest : ::testing::Test {
    FakeLower lower;
    DSC cache;
    Dataset rows;
    void SetUp() override
    {
        DSC_Init(&cache);
        DS_Init(&rows, 0);
    }
    void TearDown() override
    {
        DSC_Close(&cache);
        DS_Free(&rows);
    }
    int Fill(uint32_t total, uint32_t* got) { return DSC_Fill(&cache, &lower.agent, NewCursor(total), &rows, got); }
};

TEST_F(CacheTest, SmallResultsStayInMemory)
{
    struct Case {
        uint32_t total;
    } cases[] = {{0}, {1}, {5000}};
    for (const auto& c : cases) {
        uint32_t got = 99;
        ASSERT_EQ(Fill(c.total, &got), 0);
        EXPECT_EQ(got, c.total);
        EXPECT_EQ(cache.state, DSC_IN_MEMORY);
        EXPECT_EQ(cache.data, nullptr);
        ASSERT_EQ(rows.row_count, c.total);
        for (uint32_t r = 0; r < c.total; r += 997)
            ExpectGenerated(&rows, r, r);
        if (c.total)
            ExpectGenerated(&rows, c.total - 1, c.total - 1);
    }
    // Batches of 200 rows are asked for.
    uint32_t id = NewCursor(10);
    ASSERT_EQ(DSC_Fill(&cache, &lower.agent, id, &rows, nullptr), 0);
    EXPECT_EQ(Generators()[id].max_rows_seen, DSC_BATCH);
}

TEST_F(CacheTest, LargeResultsSpillAndReadBackInWindows)
{
    uint32_t got = 0;
    ASSERT_EQ(Fill(12600, &got), 0);
    EXPECT_EQ(got, 12600u);
    EXPECT_EQ(cache.state, DSC_SPILLED);
    EXPECT_EQ(rows.row_count, 0u);
    EXPECT_EQ(rows.rows_alloc, 0u);

    int32_t start = -1;
    struct Step {
        int32_t r;
        uint32_t n;
        int32_t want_start;  // window start after the call
        uint32_t want_rows;  // rows in memory
    } steps[] = {
        {10000, 100, 7550, 5000},  // centred on the rows wanted
        {10050, 100, 7550, 5000},  // inside the window: nothing read
        {100, 10, 0, 5000},        // near the start: from row 0
        {12590, 10, 10095, 2505},  // near the end: up to the last stored row
        {12599, 1, 10095, 2505},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(DSC_EnsureWindow(&cache, s.r, s.n, &start, &rows), 0) << "row " << s.r;
        EXPECT_EQ(start, s.want_start) << "row " << s.r;
        ASSERT_EQ(rows.row_count, s.want_rows) << "row " << s.r;
        for (uint32_t i = 0; i < s.n; ++i)
            ExpectGenerated(&rows, s.r - start + i, s.r + i);
    }
    // A request for 3000 rows widens the window to 6000, for good.
    ASSERT_EQ(DSC_EnsureWindow(&cache, 6000, 3000, &start, &rows), 0);
    EXPECT_EQ(cache.window, 6000u);
    EXPECT_EQ(start, 4500);
    EXPECT_EQ(rows.row_count, 6000u);
    // A window beyond the stored rows fails and keeps what was in memory.
    EXPECT_EQ(DSC_EnsureWindow(&cache, 20000, 10, &start, &rows), ERR_S1000);
    EXPECT_EQ(start, 4500);
    ASSERT_EQ(rows.row_count, 6000u);
    ExpectGenerated(&rows, 0, 4500);
    DSC_Close(&cache);
    EXPECT_EQ(cache.window, 6000u);
    EXPECT_EQ(cache.state, DSC_IN_MEMORY);
}

TEST_F(CacheTest, SpillHappensAfterTheBatchThatPassesTheLimit)
{
    uint32_t got = 0;
    ASSERT_EQ(Fill(5001, &got), 0);
    EXPECT_EQ(got, 5001u);
    EXPECT_EQ(cache.state, DSC_SPILLED);
    EXPECT_EQ(rows.row_count, 0u);
    int32_t start = -1;
    ASSERT_EQ(DSC_EnsureWindow(&cache, 4990, 20, &start, &rows), 0);
    EXPECT_EQ(start, 2500);
    ASSERT_EQ(rows.row_count, 2501u);
    ExpectGenerated(&rows, 2500, 5000);
}

TEST_F(CacheTest, InMemoryRequestsAreAlwaysHits)
{
    // 4990 rows, a rowset of 20 from row 4985: past the nominal window, but
    // every row is in memory.
    ASSERT_EQ(Fill(4990, nullptr), 0);
    int32_t start = 0;
    ASSERT_EQ(DSC_EnsureWindow(&cache, 4985, 20, &start, &rows), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(rows.row_count, 4990u);
    EXPECT_EQ(DSC_ReadWindow(&cache, &rows, 0), ERR_S1000);  // no files to read
}

TEST_F(CacheTest, RefillClosesTheOldFilesFirst)
{
    PrivateTmp tmp;
    ASSERT_EQ(Fill(6000, nullptr), 0);
    const size_t deleted_before = DeletedFiles().size();
    EXPECT_EQ(tmp.OpenInDir(), 2u);
    uint32_t got = 0;
    ASSERT_EQ(Fill(5500, &got), 0);
    EXPECT_EQ(tmp.OpenInDir(), 2u);
    EXPECT_EQ(DeletedFiles().size(), deleted_before);
    int32_t start = -1;
    ASSERT_EQ(DSC_EnsureWindow(&cache, 5400, 100, &start, &rows), 0);
    ASSERT_EQ(rows.row_count + static_cast<uint32_t>(start), 5500u);  // the new result only
    ExpectGenerated(&rows, 5499 - start, 5499);
}

TEST_F(CacheTest, FailuresReturnTheirCodeAndCloseCleans)
{
    PrivateTmp tmp;
    // The lower fetch fails after the result spilled: its code, files kept until closed.
    uint32_t id = NewCursor(100000);
    Generators()[id].fail_at_batch = 30;
    Generators()[id].fail_code = 64;
    uint32_t got = 0;
    EXPECT_EQ(DSC_Fill(&cache, &lower.agent, id, &rows, &got), 64);
    EXPECT_EQ(got, 30u * 200);
    EXPECT_EQ(cache.state, DSC_SPILLED);
    DSC_Close(&cache);
    EXPECT_EQ(tmp.OpenInDir(), 0u);

    // An empty slot answers IM001; a missing cache or Dataset 15.
    OA_Agent empty{0, nullptr};
    EXPECT_EQ(DSC_Fill(&cache, &empty, 1, &rows, nullptr), 1);
    EXPECT_EQ(DSC_Fill(nullptr, &lower.agent, 1, &rows, nullptr), ERR_S1000);
    EXPECT_EQ(DSC_Fill(&cache, &lower.agent, 1, nullptr, nullptr), ERR_S1000);

    // No temporary directory: the spill fails, nothing is left open.
    setenv("TMPDIR", (tmp.dir + "/missing").c_str(), 1);
    EXPECT_EQ(Fill(5201, &got), ERR_S1000);
    EXPECT_EQ(cache.state, DSC_IN_MEMORY);
    EXPECT_EQ(cache.data, nullptr);
}

// A spill and its close: the files are open without a name while spilled,
// and closing leaves no descriptor of the cache's open, wherever its files
// were.
void SpillAndClose()
{
    PrivateTmp tmp;
    const auto deleted_before = DeletedFiles();
    {
        FakeLower lower;
        DSC cache;
        DSC_Init(&cache);
        Dataset rows;
        DS_Init(&rows, 0);
        ASSERT_EQ(DSC_Fill(&cache, &lower.agent, NewCursor(8000), &rows, nullptr), 0);
        ASSERT_EQ(cache.state, DSC_SPILLED);
        EXPECT_EQ(tmp.OpenInDir(), 2u);  // both files are open ...
        EXPECT_EQ(tmp.Entries(), 0u);    // ... and have no name
        DSC_Close(&cache);
        EXPECT_EQ(tmp.OpenInDir(), 0u);
        EXPECT_EQ(DeletedFiles(), deleted_before);
        DS_Free(&rows);
    }
    EXPECT_EQ(tmp.Entries(), 0u);
}

TEST(DscTempFiles, NothingIsLeftBehind) { SpillAndClose(); }

// A deleted file the process held open before is not the cache's.
TEST(DscTempFiles, NothingIsLeftBehindBesideAnotherDeletedFile)
{
    std::string path = (std::filesystem::temp_directory_path() / "dscheld.XXXXXX").string();
    const size_t before = DeletedFiles().size();
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(DeletedFiles().size(), before + 1);
    SpillAndClose();
    close(fd);
}

uint32_t FixedTick() { return 0xabc; }

TEST(DscTempFiles, NamedFilesAreUnlinkedAndNamesRetried)
{
    PrivateTmp tmp;
    const unsigned tid = static_cast<unsigned>(gettid());
    auto name = [&](uint32_t n) {
        char b[64];
        snprintf(b, sizeof b, "/bdxtmp%x-%x-%x", FixedTick(), tid, n);
        return tmp.dir + b;
    };
    // The names of counters 0 and 1 exist: the next free one is taken.
    for (uint32_t n : {0u, 1u})
        close(open(name(n).c_str(), O_CREAT | O_WRONLY, 0600));
    uint32_t counter = 0;
    FILE* f = dsc_OpenNamedTemp(tmp.dir.c_str(), &counter, FixedTick);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(counter, 3u);
    EXPECT_EQ(tmp.Entries(), 2u);  // its own name is already gone
    struct stat st;
    ASSERT_EQ(fstat(fileno(f), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    ASSERT_GE(fputs("data", f), 0);
    fclose(f);

    // The tries are bounded.
    counter = 10;
    for (uint32_t n = 10; n < 10 + DSC_NAME_TRIES; ++n)
        close(open(name(n).c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_EQ(dsc_OpenNamedTemp(tmp.dir.c_str(), &counter, FixedTick), nullptr);
    EXPECT_EQ(counter, 10u + DSC_NAME_TRIES);
    // A failure other than an existing name ends at once.
    counter = 0;
    EXPECT_EQ(dsc_OpenNamedTemp((tmp.dir + "/missing").c_str(), &counter, FixedTick), nullptr);
    EXPECT_EQ(counter, 1u);
}

}  // namespace

namespace {

// With a memory budget the rows stay in memory while they fit it, in order
// and whole; a result larger than the budget goes to the files and reads back
// in order. With fitting, the rows in memory have their text cells only as
// wide as the longest value so far (the names grow longer batch by batch, so
// the cells are widened on the way) and the files still get the full layout.
TEST_F(CacheTest, MemoryBudgetKeepsWhatFitsAndSpillsTheRest)
{
    const uint32_t declared = DS_ColumnWidth(VT_CSTR, 40);
    for (uint32_t fit : {0u, 1u}) {
        SCOPED_TRACE(fit);
        cache.fit = fit;
        cache.memBytes = 4u << 20;
        uint32_t got = 0;
        ASSERT_EQ(Fill(20000, &got), 0);
        EXPECT_EQ(got, 20000u);
        EXPECT_EQ(cache.state, DSC_IN_MEMORY);
        ASSERT_EQ(rows.row_count, 20000u);
        EXPECT_EQ(rows.rows_alloc, 20000u);  // the spare room went back
        for (uint32_t r : {0u, 1u, 999u, 1000u, 12345u, 19999u})
            ExpectGenerated(&rows, r, r);
        if (fit) {
            EXPECT_LT(rows.columns[1].width, declared);
            EXPECT_GE(rows.columns[1].width, NameOf(19999).size() + 1);
        } else {
            EXPECT_EQ(rows.columns[1].width, declared);
        }

        cache.memBytes = 64u << 10;
        ASSERT_EQ(Fill(20000, &got), 0);
        EXPECT_EQ(got, 20000u);
        EXPECT_EQ(cache.state, DSC_SPILLED);
        EXPECT_EQ(rows.row_count, 0u);
        int32_t start = -1;
        for (int32_t r : {0, 999, 1000, 17000, 19990}) {
            ASSERT_EQ(DSC_EnsureWindow(&cache, r, 10, &start, &rows), 0);
            EXPECT_EQ(rows.columns[1].width, declared);
            ExpectGenerated(&rows, static_cast<uint32_t>(r - start), static_cast<uint32_t>(r));
            ExpectGenerated(&rows, static_cast<uint32_t>(r - start + 9), static_cast<uint32_t>(r + 9));
        }

        // A lower fetch that fails after some batches: no rows, its code.
        cache.memBytes = 4u << 20;
        const uint32_t id = NewCursor(20000);
        Generators()[id].fail_at_batch = 5;
        Generators()[id].fail_code = ERR_S1001;
        EXPECT_EQ(DSC_Fill(&cache, &lower.agent, id, &rows, &got), ERR_S1001);
        EXPECT_EQ(rows.row_count, 0u);
        EXPECT_EQ(rows.rows_alloc, 0u);
    }
}

}  // namespace

}  // namespace dsc_cache_test
