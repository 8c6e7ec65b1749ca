/*
 * Holds the neutral defaults, which agree with one another: no query is asked for, none is created
 * and no answer is applied.
 */
#include "CHBCIDeletionWithBestandAbfrageAuftrag.h"

CHBCIDeletionWithBestandAbfrageAuftrag::~CHBCIDeletionWithBestandAbfrageAuftrag() = default;

CHBCIBestandsAbfrageSegment* CHBCIDeletionWithBestandAbfrageAuftrag::CreateBestandAbfrage()
{
    return nullptr;
}

bool CHBCIDeletionWithBestandAbfrageAuftrag::NeedsBestandAbfrage() const
{
    return false;
}

void CHBCIDeletionWithBestandAbfrageAuftrag::ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& /*abfrage*/) {}
