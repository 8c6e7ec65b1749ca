"""The outside test data (../shared/data beside the checkout, or the folder
ZENTAVO_SHARED_DATA_DIR names in the environment): a test that needs a part
of it skips when that part is missing, saying which, in words its CTest
entry takes as a skip (SKIP_REGULAR_EXPRESSION in tests/CMakeLists.txt)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
# The folder the build was configured with comes in through the CTest entry.
FOLDER = (os.environ.get("ZENTAVO_SHARED_DATA_DIR") or os.environ.get("ZENTAVO_CONFIGURED_SHARED_DATA_DIR")
          or os.path.join(HERE, "../../../shared/data"))
MISSING = "shared test data missing: "


def path(relative):
    return os.path.join(FOLDER, relative)


def skip_without(test, relative):
    """Skips `test` (a unittest.TestCase) when `relative` is absent."""
    if not os.path.exists(path(relative)):
        test.skipTest(MISSING + path(relative))
