# Sources kept out of unity batches: each defines file-local names that
# another source of its target defines too.
