SELECT 
  a.x
FROM 
  t1 a
  INNER JOIN t2 b ON a.k = b.k
  LEFT OUTER JOIN t3 c ON c.j = b.j AND c.v = 1
  INNER JOIN t4 d ON d.m >= b.m