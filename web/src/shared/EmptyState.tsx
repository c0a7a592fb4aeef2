import type { ReactNode } from './react';
import { Icon, type IconName } from '../nubo/icons/Icon';
import './EmptyState.css';

export interface EmptyStateProps {
  icon: IconName;
  title: string;
  // Text, possibly followed by inline buttons.
  children?: ReactNode;
}

export function EmptyState({ icon, title, children }: EmptyStateProps) {
  return (
    <div className="empty">
      <Icon name={icon} className="empty-icon" />
      <div className="empty-title">{title}</div>
      <div className="empty-text">{children}</div>
    </div>
  );
}
