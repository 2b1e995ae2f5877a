"""Shared parts of the benchmarking tools: the standard corpus, the codecs
under test, the whole-process runner and the table writer."""
