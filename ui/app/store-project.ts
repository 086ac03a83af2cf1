// What opening a folder publishes: the project descriptor built from the scan and
// the root manifests, and the status line that announces it.
import type { TreeEntry } from '../bridge/bridge';
import { detectStack, layoutRootsFor } from './stack';
import type { ProjectDescriptor } from './stack';

export function describeProject(
  label: string,
  tree: readonly TreeEntry[],
  manifests: Readonly<Record<string, string>>,
): ProjectDescriptor {
  const detection = detectStack(tree, manifests);
  const stack = detection.stack;
  return {
    label,
    stack: stack?.id ?? null,
    stackLabel: stack?.label ?? 'unknown',
    language: stack?.language ?? 'text',
    confidence: detection.confidence,
    evidence: detection.evidence,
    layoutRoots: layoutRootsFor(stack, tree),
  };
}

export function detectionStatus(project: ProjectDescriptor): string {
  return project.stack !== null
    ? `Detected ${project.stackLabel} (${Math.round(project.confidence * 100)}% confident).`
    : `Opened ${project.label}. Could not confidently detect a Quarn stack.`;
}
