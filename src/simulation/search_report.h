#pragma once
// The simulator's printed figures: the values a run used, and per search the virtual time to each
// depth, every rank's nodes and share of time holding a job, the messages and bytes of each kind
// and the share of work requests answered with NO_WORK_MESSAGE. Every figure is printed from
// virtual times and counts alone, so the same run prints the same bytes.
#include <cstdio>
#include <string>
#include <vector>

#include "simulation/simulated_cluster.h"

namespace quorvane::simulation {

// The name of a message kind (its header tag), or its number in hexadecimal.
std::string KindName(int32_t tag);

// The options of a run: ranks, network, costs, quantum, policy.
void WriteRunValues(std::FILE* out, const ClusterOptions& options);

// One search's figures, numbered from 1. Each depth also gives the nodes of its iteration and
// the share of all ranks' time those nodes took at nodeNs a node.
void WriteSearch(std::FILE* out, int number, const SearchFigures& search, int ranks, double nodeNs);

// The share of all ranks' time spent searching in each span of `bucketNs` of virtual time, at
// nodeNs a node, from the run's all-rank node counts per span.
void WriteTimeline(std::FILE* out, const std::vector<uint64_t>& nodes, int64_t bucketNs, int ranks,
                   double nodeNs);

// What all ranks' virtual time went on over the whole run (the rest, to the run's end on every
// rank, was spent waiting for a message).
void WriteCosts(std::FILE* out, const SimulatedCluster& cluster);

// Every look at the ranks' jobs: per job its rank and its nodes from the bottom up, each as
// ply/depth/type, its state, the index of its current move over its moves, and how many of its
// moves other processes hold ("+N").
void WriteHoldings(std::FILE* out, const std::vector<Holdings>& holdings);

// The conversation with the master's virtual times ("<" given to it, ">" written by it).
void WriteTranscript(std::FILE* out, const std::vector<ConsoleLine>& transcript);

}  // namespace quorvane::simulation
