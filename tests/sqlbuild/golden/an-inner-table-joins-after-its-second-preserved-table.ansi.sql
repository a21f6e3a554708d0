SELECT 
  a.x
FROM 
  t1 a
  INNER JOIN t4 d ON a.j = d.j
  LEFT OUTER JOIN t2 b ON a.k = b.k AND d.m = b.m, 
  t3 c